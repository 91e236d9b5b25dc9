; READY.COM, run by tavik-door's emulator before the launch batch. The emulator's null modem
; dials tavik-door only when a program raises DTR, and drops every byte that a program sends
; before it has dialled: a door that greets at once would greet no one. So this step raises
; DTR, then waits for the one byte that tavik-door sends once it has taken the emulator's
; connection. That byte is read here, so the door never sees it; the caller's bytes come after
; it. A COM1 that never dials (a sysop's configuration that puts serial1 elsewhere) holds the
; batch back ten seconds at most.
;   nasm -f bin -I src/door/dos/ -o READY.COM session_ready.asm
%include "uart.inc"
        org     100h

LONGEST_WAIT    equ     182             ; timer ticks, 18.2 a second

        mov     dx, UART_LINE_CTRL      ; 8 data bits, no parity, 1 stop bit, data registers
        mov     al, 03h
        out     dx, al
        mov     dx, UART_MODEM_CTRL
        mov     al, DTR_RTS_OUT2
        out     dx, al
        push    ds                      ; the BIOS timer tick count at 0040:006Ch
        mov     ax, 40h
        mov     ds, ax
        mov     bx, [6Ch]
        mov     dx, UART_LINE_STAT
wait_for_link:
        mov     ax, [6Ch]
        sub     ax, bx
        cmp     ax, LONGEST_WAIT
        jae     go_on
        in      al, dx
        test    al, DATA_READY
        jz      wait_for_link
        mov     dx, UART_DATA           ; take tavik-door's byte off the line
        in      al, dx
go_on:
        pop     ds
        mov     ax, 4C00h
        int     21h
