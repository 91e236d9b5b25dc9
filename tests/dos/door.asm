; DOOR.COM: a stand-in door for the launch tests. It appends the command tail that DOS hands
; it (length byte at PSP 80h, the bytes from 81h on) and a carriage return and line feed to
; C:\DOOR.LOG, making the log when it is missing, so each start of the door leaves one line.
; Then it greets the caller on COM1 as a door without a FOSSIL driver does, through the UART's
; own ports, so that each start sends the greeting once down the caller's link.
;   nasm -f bin -o DOOR.COM door.asm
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

; COM1's UART at 3F8h: 115200 baud (divisor 1), 8 data bits, no parity, 1 stop bit, no
; interrupts, DTR and RTS raised. Each byte waits for the transmit holding register to empty
; (line status bit 5), and once the transmitter is empty (bit 6) the door still holds the line
; for two timer ticks (at least 55 ms), as a door does before it hangs up: an emulated modem
; or null-modem link passes bytes on in batches of its own, and the last ones would be lost if
; the program ended at once. The waits on the UART are bounded: a port that never reports
; empty, or no UART at all, cannot hang the door (a missing UART reads as FFh, which reports
; empty at once).
COM1            equ     3F8h
greet:
        mov     dx, COM1 + 3            ; line control: divisor latch access
        mov     al, 80h
        out     dx, al
        mov     dx, COM1                ; divisor 1, low byte then high byte
        mov     al, 1
        out     dx, al
        inc     dx
        xor     al, al
        out     dx, al
        mov     dx, COM1 + 3            ; 8N1, divisor latch closed
        mov     al, 03h
        out     dx, al
        mov     dx, COM1 + 1            ; no interrupts
        xor     al, al
        out     dx, al
        mov     dx, COM1 + 4            ; modem control: DTR, RTS, OUT2
        mov     al, 0Bh
        out     dx, al

        mov     si, greeting
next_byte:
        lodsb
        or      al, al
        jz      drained
        mov     ah, al
        mov     bl, 20h                 ; transmit holding register empty
        call    wait_line_status
        mov     dx, COM1
        mov     al, ah
        out     dx, al
        jmp     next_byte
drained:
        mov     bl, 40h                 ; transmitter empty
        call    wait_line_status
        push    ds                      ; the BIOS timer tick count at 0040:006Ch
        mov     ax, 40h
        mov     ds, ax
        mov     cx, 2
.next_tick:
        mov     bx, [6Ch]
.same_tick:
        cmp     bx, [6Ch]
        je      .same_tick
        loop    .next_tick
        pop     ds
        ret

; wait_line_status: waits until the line status register has a bit of BL set, at most
; 16 x 65536 reads. Keeps AH.
wait_line_status:
        mov     dx, COM1 + 5
        mov     di, 16
.outer:
        xor     cx, cx
.poll:
        in      al, dx
        test    al, bl
        jnz     .done
        loop    .poll
        dec     di
        jnz     .outer
.done:
        ret

greeting db     'TAVIK TEST DOOR: HELLO, CALLER', 13, 10, 0
log_name db     'C:\DOOR.LOG', 0
line_end db     13, 10
