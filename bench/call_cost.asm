; CALLCOST.COM, the door of bench/door-benchmark.sh's per-call figure: what a status call
; (03h) and a peek (0Ch) of the FOSSIL driver cost in emulated time, against a door's own two
; port reads (line and modem status). It greets, waits for the caller's byte, which it leaves
; in the driver's ring so that neither call finds the line idle and halts, then times each
; kind of call over many calls by the BIOS's timer ticks and writes C:\COST.TXT, a line of
; "NAME TICKS CALLS" for each, and says it is done. On the batch's second run (the tail holds
; /READSYS) it does nothing.
;   nasm -f bin -I src/door/dos/ -o CALLCOST.COM bench/call_cost.asm
%include "uart.inc"
        org     100h

INNER   equ     10000                   ; calls in each of the outer loop's rounds

        mov     si, 81h                 ; the command tail: its length at 80h, its bytes after
        mov     cl, [80h]
        xor     ch, ch
        jcxz    measure
scan:
        lodsb
        cmp     al, '/'
        jne     .next
        cmp     byte [si], 'R'
        je      done
.next:
        loop    scan
measure:
        mov     ah, 04h
        xor     dx, dx
        int     14h
        mov     si, ready_text
        call    send_text
.wait:
        mov     ah, 03h
        xor     dx, dx
        int     14h
        test    ah, 01h
        jz      .wait
        mov     di, report
        mov     si, status_name
        mov     bx, status_call
        mov     bp, 10
        call    time_calls
        mov     si, peek_name
        mov     bx, peek_call
        mov     bp, 10
        call    time_calls
        mov     si, ports_name
        mov     bx, ports_read
        mov     bp, 100
        call    time_calls
        mov     ah, 3Ch
        xor     cx, cx
        mov     dx, report_name
        int     21h
        jc      done
        mov     bx, ax
        mov     cx, di
        sub     cx, report
        mov     dx, report
        mov     ah, 40h
        int     21h
        mov     ah, 3Eh
        int     21h
        mov     si, done_text
        call    send_text
        mov     ah, 08h
        xor     dx, dx
        int     14h
done:
        mov     ax, 4C00h
        int     21h

status_call:
        mov     ah, 03h
        xor     dx, dx
        int     14h
        ret
peek_call:
        mov     ah, 0Ch
        xor     dx, dx
        int     14h
        ret
ports_read:
        mov     dx, UART_LINE_STAT
        in      al, dx
        inc     dx
        in      al, dx
        ret

; time_calls: BP rounds of INNER calls of BX, from a tick's start; appends "NAME TICKS CALLS"
; (CALLS in tens of thousands, TICKS in decimal) at DI.
time_calls:
        push    si
        call    tick_edge
        mov     [start_tick], ax
        mov     [rounds], bp
.round:
        mov     cx, INNER
.call:
        push    cx
        call    bx
        pop     cx
        loop    .call
        dec     bp
        jnz     .round
        call    ticks_now
        sub     ax, [start_tick]
        pop     si
        push    ax
.name:
        lodsb
        stosb
        or      al, al
        jnz     .name
        dec     di
        pop     ax
        call    put_decimal
        mov     ax, [rounds]
        call    put_decimal
        mov     ax, 0A0Dh
        stosw
        ret

; tick_edge: AX the tick count just after it changed.
tick_edge:
        call    ticks_now
        mov     dx, ax
.same:
        call    ticks_now
        cmp     ax, dx
        je      .same
        ret
ticks_now:
        push    ds
        mov     ax, 40h
        mov     ds, ax
        mov     ax, [6Ch]
        pop     ds
        ret

; put_decimal: a blank, then AX in decimal, at DI.
put_decimal:
        mov     byte [di], ' '
        inc     di
        mov     cx, 0
        mov     bx, 10
.divide:
        xor     dx, dx
        div     bx
        push    dx
        inc     cx
        or      ax, ax
        jnz     .divide
.digit:
        pop     ax
        add     al, '0'
        stosb
        loop    .digit
        ret

send_text:
        lodsb
        or      al, al
        jz      .done
        mov     ah, 01h
        xor     dx, dx
        int     14h
        jmp     send_text
.done:
        ret

ready_text      db      'COST READY', 13, 10, 0
done_text       db      'COST DONE', 13, 10, 0
status_name     db      'status', 0
peek_name       db      'peek', 0
ports_name      db      'ports', 0
report_name     db      'C:\COST.TXT', 0
start_tick      dw      0
rounds          dw      0
report:
