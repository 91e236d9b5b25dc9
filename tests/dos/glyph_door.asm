; GLYPH.COM, a stand-in door for the caller's character set: it greets the caller with the
; DOS environment's CHARSET, draws a small box in code page 437 (box lines, an e acute, the
; shades and a block), then answers every byte it receives with its value in hex, <82>, but 'c',
; which clears the screen with a form feed as DOS doors do, and 'q', which ends it with a
; goodbye that leaves the caller's terminal as careless doors do (a scrolling region, the cursor
; hidden, reverse video); at once, with exit code 1, when carrier detect drops.
;   nasm -f bin -I src/door/dos/ -o GLYPH.COM glyph_door.asm
%include "uart.inc"
        org     100h

        call    open_com1
        mov     si, greeting
        call    send_text
        ; CHARSET=... among the environment's strings, at the segment that PSP offset 2Ch names.
        mov     es, [2Ch]
        xor     di, di
.string:
        cmp     byte [es:di], 0
        je      .unset
        mov     si, charset_name
        mov     bx, di
.compare:
        mov     al, [si]
        or      al, al
        jz      .value
        cmp     al, [es:bx]
        jne     .skip
        inc     si
        inc     bx
        jmp     .compare
.skip:
        cmp     byte [es:di], 0
        je      .skipped
        inc     di
        jmp     .skip
.skipped:
        inc     di
        jmp     .string
.value:
        mov     al, [es:bx]
        or      al, al
        jz      .box
        call    send_byte
        inc     bx
        jmp     .value
.unset:
        mov     si, unset
        call    send_text
.box:
        mov     si, box
        call    send_text
next:
        call    receive_key
        jc      carrier_lost
        cmp     al, 'q'
        je      goodbye
        cmp     al, 'c'
        jne     .value
        mov     si, cleared
        call    send_text
        jmp     next
.value:
        mov     cl, al
        mov     al, '<'
        call    send_byte
        mov     al, cl
        shr     al, 4
        call    send_digit
        mov     al, cl
        and     al, 0Fh
        call    send_digit
        mov     al, '>'
        call    send_byte
        jmp     next
goodbye:
        mov     si, farewell
        call    send_text
        xor     al, al
        jmp     exit_with
carrier_lost:
        mov     al, 1
        jmp     exit_with

; send_digit: the hex digit of AL's low four bits.
send_digit:
        add     al, '0'
        cmp     al, '9'
        jbe     .send
        add     al, 'A' - '9' - 1
.send:
        jmp     send_byte

%include "door_uart.inc"
charset_name db 'CHARSET=', 0
greeting db     'GLYPH DOOR IN ', 0
unset   db      'NO SET', 0
box     db      13, 10, 0C9h, 0CDh, 0CDh, 0CDh, 0CDh, 0CDh, 0CDh, 0BBh, 13, 10
        db      0BAh, 'caf', 82h, 0B0h, 0B1h, 0B2h, 0DBh, 0BAh, 13, 10
        db      0C8h, 0CDh, 0CDh, 0CDh, 0CDh, 0CDh, 0CDh, 0BCh, 13, 10, 0
cleared db      0Ch, 'CLEARED', 13, 10, 0
farewell db     13, 10, 'GLYPH DOOR: GOODBYE', 13, 10, 27, '[3;10r', 27, '[?25l', 27, '[7m', 0
