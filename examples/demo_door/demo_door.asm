; DEMO.COM, the sample node's door: a door of the project's own, to try a node with before a
; real door goes in. Started as the launch batch starts a door, "DEMO /USERSYS;FIRST;LAST;
; PWRD:...;TPA:..." then "DEMO /READSYS", it greets the caller on COM1 by the first name on its
; command line in a frame of code page 437's box lines, sends back what the caller types, and
; says goodbye on Q, or after a minute. Inside the frame it names the character set that
; tavik-door's session uses for the caller's terminal, from the CHARSET variable that
; tavik-door sets before the batch (CP437 or UTF-8); with no such variable, or another value,
; it names none. A frame drawn whole on the caller's screen shows that the caller sees the
; door's code page 437 as drawn.
; The /READSYS start, which a real door uses to read the drop file back, does nothing here.
;   nasm -f bin -I src/door/dos/ -I examples/demo_door/ -o DEMO.COM examples/demo_door/demo_door.asm
%include "uart.inc"
        org     100h

TAIL_LENGTH     equ     80h
TAIL            equ     81h
MINUTE_TICKS    equ     1092            ; the BIOS timer ticks 18.2 times a second
LONGEST_NAME    equ     15
ENVIRONMENT     equ     2Ch             ; the PSP's word: the environment's segment
FRAME_TEXT      equ     52              ; the widest line in the frame: the greeting, 7 + 15 + 30
; Code page 437's double box lines.
CORNER_TOP_LEFT equ     0C9h
CORNER_TOP_RIGHT equ    0BBh
CORNER_BOTTOM_LEFT equ  0C8h
CORNER_BOTTOM_RIGHT equ 0BCh
LINE_ACROSS     equ     0CDh
LINE_DOWN       equ     0BAh

        ; The tail starts " /USERSYS;": anything else is the /READSYS start.
        mov     si, TAIL
        mov     di, user_marker
        mov     cx, user_marker_length
        cmp     byte [TAIL_LENGTH], user_marker_length
        jb      done
        repe    cmpsb
        jne     done
        ; The first name runs up to the next ';' or the tail's end, at most 15 bytes.
        mov     di, first_name
        mov     bl, [TAIL_LENGTH]
        sub     bl, user_marker_length
        mov     cx, LONGEST_NAME
copy_name:
        or      bl, bl
        jz      named
        lodsb
        dec     bl
        cmp     al, ';'
        je      named
        stosb
        loop    copy_name
named:
        mov     byte [di], 0

        call    open_com1
        mov     si, new_line
        call    send_text
        mov     bl, CORNER_TOP_LEFT
        mov     bh, CORNER_TOP_RIGHT
        call    frame_across
        call    row_start
        mov     si, hello
        call    row_text
        mov     si, first_name
        call    row_text
        mov     si, welcome
        call    row_text
        call    row_end
        call    find_charset
        jc      charset_told
        push    si
        call    row_start
        mov     si, charset_line
        call    row_text
        pop     si
        call    row_text
        call    row_end
charset_told:
        mov     bl, CORNER_BOTTOM_LEFT
        mov     bh, CORNER_BOTTOM_RIGHT
        call    frame_across
        mov     si, keys
        call    send_text

        push    ds                      ; the minute starts now
        mov     ax, 40h
        mov     ds, ax
        mov     bx, [6Ch]
        pop     ds
        mov     [started], bx
next:
        push    ds
        mov     ax, 40h
        mov     ds, ax
        mov     ax, [6Ch]
        pop     ds
        sub     ax, [started]
        cmp     ax, MINUTE_TICKS
        jae     goodbye
        mov     dx, UART_MODEM_STAT     ; a caller gone is a session over
        in      al, dx
        test    al, CARRIER
        jz      done
        call    receive_byte
        jc      next
        cmp     al, 'q'
        je      goodbye
        cmp     al, 'Q'
        je      goodbye
        call    send_byte
        cmp     al, 13                  ; a carriage return starts a new line on the screen
        jne     next
        mov     al, 10
        call    send_byte
        jmp     next
goodbye:
        mov     si, bye
        call    send_text
        mov     si, first_name
        call    send_text
        mov     si, bye_end
        call    send_text
done:
        xor     al, al
        jmp     exit_with

; find_charset: CF clear and SI at the set's name (NUL-ended) when the environment holds
; CHARSET=CP437 or CHARSET=UTF-8; CF set when it holds neither. The environment is a run of
; NAME=VALUE strings, each ended by a NUL, and an empty one after the last.
find_charset:
        push    es
        mov     ax, [ENVIRONMENT]
        or      ax, ax                  ; a program may be started without one
        jz      .none
        mov     es, ax
        xor     di, di
.entry:
        cmp     byte [es:di], 0
        je      .none
        mov     bx, di                  ; the entry's start
        mov     si, charset_name
        mov     cx, charset_name_length
        repe    cmpsb
        jne     .skip
        mov     dx, di                  ; the value's start
        mov     si, cp437_name
        mov     cx, cp437_name_length
        repe    cmpsb
        mov     si, cp437_name
        je      .found
        mov     di, dx
        mov     si, utf8_name
        mov     cx, utf8_name_length
        repe    cmpsb
        mov     si, utf8_name
        je      .found
.skip:
        mov     di, bx                  ; on past this entry's NUL
        xor     al, al
        mov     cx, 0FFFFh
        repne   scasb
        jmp     .entry
.found:
        pop     es
        clc
        ret
.none:
        pop     es
        stc
        ret

; frame_across: the frame's top or bottom line, BL and BH its corners.
frame_across:
        mov     al, bl
        call    send_byte
        mov     cx, FRAME_TEXT + 2
.line:
        mov     al, LINE_ACROSS
        call    send_byte
        loop    .line
        mov     al, bh
        call    send_byte
        mov     si, new_line
        jmp     send_text

; row_start, row_text, row_end: a line inside the frame, its text sent by row_text from SI
; (NUL-ended), once or more, and padded with blanks to the frame's width by row_end.
row_start:
        mov     word [row_used], 0
        mov     al, LINE_DOWN
        call    send_byte
        mov     al, ' '
        jmp     send_byte
row_text:
        mov     bx, si
        call    send_text
        sub     si, bx                  ; the text's bytes and its NUL
        dec     si
        add     [row_used], si
        ret
row_end:
        mov     cx, FRAME_TEXT + 1
        sub     cx, [row_used]
.pad:
        mov     al, ' '
        call    send_byte
        loop    .pad
        mov     al, LINE_DOWN
        call    send_byte
        mov     si, new_line
        jmp     send_text

%include "door_uart.inc"

user_marker     db      ' /USERSYS;'
user_marker_length equ  $ - user_marker
charset_name    db      'CHARSET='
charset_name_length equ $ - charset_name
cp437_name      db      'CP437', 0
cp437_name_length equ   $ - cp437_name
utf8_name       db      'UTF-8', 0
utf8_name_length equ    $ - utf8_name
new_line        db      13, 10, 0
hello           db      'HELLO, ', 0
welcome         db      '! THIS IS THE TAVIK DEMO DOOR.', 0
charset_line    db      'CHARACTER SET: ', 0
keys            db      'TYPE AWAY AND SEE IT COME BACK; Q SAYS GOODBYE.', 13, 10, 0
bye             db      13, 10, 'GOODBYE, ', 0
bye_end         db      '. BACK TO THE BOARD.', 13, 10, 0
started         dw      0
row_used        dw      0
first_name      times LONGEST_NAME + 1 db 0
