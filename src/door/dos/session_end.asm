; ENDED.COM, run by tavik-door's emulator after the launch batch. The null modem gathers what
; a program sends and passes it on some milliseconds later, so a door that exits right after
; its last line would lose that line when the emulator ends at once. This step waits until the
; UART has sent its last byte, then three timer ticks (at least 110 ms), and then makes
; D:\ENDED: tavik-door reads the batch as run to its end only when that file is there, since
; this emulator exits with 0 on SIGTERM as well.
;   nasm -f bin -I src/door/dos/ -o ENDED.COM session_end.asm
%include "uart.inc"
        org     100h

        mov     dx, UART_LINE_STAT      ; at most 16 x 65536 reads: no UART reads as FFh
        mov     di, 16
.outer:
        xor     cx, cx
.poll:
        in      al, dx
        test    al, TX_EMPTY
        jnz     sent
        loop    .poll
        dec     di
        jnz     .outer
sent:
        push    ds                      ; the BIOS timer tick count at 0040:006Ch
        mov     ax, 40h
        mov     ds, ax
        mov     cx, 3
.next_tick:
        mov     bx, [6Ch]
.same_tick:
        cmp     bx, [6Ch]
        je      .same_tick
        loop    .next_tick
        pop     ds

        mov     dx, marker
        mov     ah, 3Ch                 ; create D:\ENDED
        xor     cx, cx
        int     21h
        jc      failed
        mov     bx, ax
        mov     ah, 3Eh
        int     21h
        mov     ax, 4C00h
        int     21h
failed:
        mov     ax, 4C01h
        int     21h

marker  db      'D:\ENDED', 0
