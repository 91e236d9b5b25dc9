; DOOR.COM: a stand-in door for the launch tests. It appends the command tail that DOS hands
; it (length byte at PSP 80h, the bytes from 81h on) and a carriage return and line feed to
; C:\DOOR.LOG, making the log when it is missing, so each start of the door leaves one line.
; Then it greets the caller on COM1 as a door without a FOSSIL driver does, through the UART's
; own ports, so that each start sends the greeting once down the caller's link.
;   nasm -f bin -I src/door/dos/ -o DOOR.COM door.asm
%include "uart.inc"
        org     100h

        mov     dx, log_name
        mov     ax, 3D02h               ; open for reading and writing
        int     21h
        jnc     opened
        mov     dx, log_name
        mov     ah, 3Ch                 ; missing: create it
        xor     cx, cx                  ; plain file attributes
        int     21h
        jc      failed
opened:
        mov     bx, ax                  ; file handle
        mov     ax, 4202h               ; seek to the end
        xor     cx, cx
        xor     dx, dx
        int     21h
        jc      failed

        ; The tail ends in the carriage return DOS puts after it (not counted in the length);
        ; write the counted bytes, then our own carriage return and line feed.
        mov     ah, 40h
        xor     ch, ch
        mov     cl, [80h]
        mov     dx, 81h
        int     21h
        jc      failed
        mov     ah, 40h
        mov     cx, 2
        mov     dx, line_end
        int     21h
        jc      failed

        mov     ah, 3Eh                 ; close
        int     21h
        jc      failed

        call    greet
        mov     ax, 4C00h
        int     21h
failed:
        mov     ax, 4C01h
        int     21h

; The greeting goes down COM1 through the UART's ports, as a door without a FOSSIL driver
; sends it; the session's step after the batch lets its last bytes leave before the emulator
; ends.
greet:
        call    open_com1
        mov     si, greeting
        jmp     send_text

%include "door_uart.inc"

greeting db     'TAVIK TEST DOOR: HELLO, CALLER', 13, 10, 0
log_name db     'C:\DOOR.LOG', 0
line_end db     13, 10
