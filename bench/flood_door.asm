; FLOOD.COM, the door of bench/door-benchmark.sh's throughput figure: on its first run of the
; batch it sends FLOOD_KIB kibibytes on COM1 as fast as the UART takes them, the bytes 0 to 255
; over and over, and exits; on the batch's second run (the tail holds /READSYS) it sends
; nothing, so that the caller gets the flood once.
;   nasm -f bin -I src/door/dos/ -I tests/dos/ [-DFLOOD_KIB=32] -o FLOOD.COM bench/flood_door.asm
%include "uart.inc"
%ifndef FLOOD_KIB
%define FLOOD_KIB 32
%endif
        org     100h

        mov     si, 81h                 ; the command tail: its length at 80h, its bytes after
        mov     cl, [80h]
        xor     ch, ch
        jcxz    flood
scan:
        lodsb
        cmp     al, '/'
        jne     .next
        cmp     byte [si], 'R'
        je      done
.next:
        loop    scan
flood:
        call    open_com1
        mov     di, FLOOD_KIB
        xor     bl, bl                  ; the next byte to send
.kibibyte:
        mov     cx, 1024
.send:
        mov     al, bl
        call    send_byte               ; keeps AX, BX, CX and DI
        inc     bl
        loop    .send
        dec     di
        jnz     .kibibyte
done:
        xor     al, al
        jmp     exit_with

%include "door_uart.inc"
