; DEMO.COM, the sample node's door: a door of the project's own, to try a node with before a
; real door goes in. Started as the launch batch starts a door, "DEMO /USERSYS;FIRST;LAST;
; PWRD:...;TPA:..." then "DEMO /READSYS", it greets the caller on COM1 by the first name on its
; command line, sends back what the caller types, and says goodbye on Q, or after a minute.
; The /READSYS start, which a real door uses to read the drop file back, does nothing here.
;   nasm -f bin -I src/door/dos/ -I examples/demo_door/ -o DEMO.COM examples/demo_door/demo_door.asm
%include "uart.inc"
        org     100h

TAIL_LENGTH     equ     80h
TAIL            equ     81h
MINUTE_TICKS    equ     1092            ; the BIOS timer ticks 18.2 times a second
LONGEST_NAME    equ     15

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
        mov     si, hello
        call    send_text
        mov     si, first_name
        call    send_text
        mov     si, welcome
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

%include "door_uart.inc"

user_marker     db      ' /USERSYS;'
user_marker_length equ  $ - user_marker
hello           db      13, 10, 'HELLO, ', 0
welcome         db      '! THIS IS THE TAVIK DEMO DOOR.', 13, 10
                db      'TYPE AWAY AND SEE IT COME BACK; Q SAYS GOODBYE.', 13, 10, 0
bye             db      13, 10, 'GOODBYE, ', 0
bye_end         db      '. BACK TO THE BOARD.', 13, 10, 0
started         dw      0
first_name      times LONGEST_NAME + 1 db 0
