; ENDED.COM, run by tavik-door's emulator after the launch batch. The null modem gathers what
; a program sends and passes it on some milliseconds later, so a door that exits right after
; its last line would lose that line when the emulator ends at once. This step lets a FOSSIL
; driver's output ring drain (while carrier is there, five seconds at most), waits until the
; UART has sent its last byte, then three timer ticks (at least 110 ms), and then writes a
; byte into D:\ENDED. tavik-door made that file empty before the batch, so that nothing here
; needs a new file (a TMPDIR out of inodes cannot fail a good door), and reads the batch as
; run to its end only when the byte is there, since this emulator exits with 0 on SIGTERM as
; well.
;   nasm -f bin -I src/door/dos/ -o ENDED.COM session_end.asm
%include "uart.inc"
        org     100h

LONGEST_DRAIN   equ     91              ; timer ticks, 18.2 a second

        mov     ax, 3514h               ; a FOSSIL driver's INT 14h has 1954h at offset 6
        int     21h
        cmp     word [es:bx + 6], 1954h
        jne     uart
        push    ds
        mov     ax, 40h
        mov     ds, ax
        mov     si, [6Ch]               ; the BIOS timer tick count at 0040:006Ch
.drain:
        mov     ah, 03h                 ; status of port 0
        xor     dx, dx
        int     14h
        test    ah, 40h                 ; the output ring and the UART are empty
        jnz     .drained
        test    al, 80h                 ; no carrier: nobody to send to
        jz      .drained
        mov     ax, [6Ch]
        sub     ax, si
        cmp     ax, LONGEST_DRAIN
        jb      .drain
.drained:
        pop     ds
uart:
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
        push    ds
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
        mov     ax, 3D01h               ; open D:\ENDED for writing
        int     21h
        jc      failed
        mov     bx, ax
        mov     ah, 40h
        mov     cx, 1
        mov     dx, ended
        int     21h
        jc      failed
        cmp     ax, 1
        jne     failed
        mov     ah, 3Eh
        int     21h
        jc      failed
        mov     ax, 4C00h
        int     21h
failed:
        mov     ax, 4C01h
        int     21h

marker  db      'D:\ENDED', 0
ended   db      'E'
