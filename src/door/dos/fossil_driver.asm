; FOSSIL.COM, loaded by tavik-door's emulator before the launch batch: a resident FOSSIL
; driver of revision 5 on INT 14h for COM1 (port 0), so that a door written for one finds it
; as it would on a board's DOS machine. It arms nothing until a door initialises the port, so
; READY.COM and doors that drive the UART themselves see the UART as before.
;
; What the line is like here, and so what the driver does:
; - Carrier is DCD and DSR both on: the emulator holds DCD up for as long as DTR is up, and
;   drops DSR within milliseconds when tavik-door closes COM1's connection (the caller's
;   hang-up, a limit). Receive, send and flush stop waiting when carrier goes.
; - The emulator paces the UART at the programmed rate, so the rate is locked at 115200
;   (divisor 1) whatever a door asks for; the data format is taken as asked.
; - A write to the COM1 DOS device leaves the modem control register at 01h, which switches
;   OUT2, and so IRQ4, off. Every call looks at OUT2 and, when it is off, arms the UART again,
;   the interrupt enable register cleared and set again, without which no interrupt comes.
; - The FIFO is enabled before the interrupt enable register, or the receive time-out
;   interrupt is lost. It interrupts at each byte: at a higher mark a lone keystroke waits
;   for the time-out, four byte times, which often carries the door's answer into the
;   emulator's next millisecond, and so a millisecond later to the caller.
; - IRQ4 is never chained to the vector that was there: that would give the interrupt
;   controller a second end-of-interrupt.
; - The interrupt handlers run with interrupts off, and the rings are changed only with
;   interrupts off, so a call made from another handler meanwhile finds them whole; the timer
;   handler skips a tick while the previous one still runs; the watchdog's mark file is made
;   or removed only when neither DOS nor the driver is in a call.
; - A door that waits in the driver (a receive with nothing there, a send into a full ring,
;   or status and peek calls that find nothing either way) halts the emulated CPU until the
;   next interrupt, which costs the host nothing.
; - The watchdog (14h) cannot reboot a machine that tavik-door runs: while it is on, D:\WATCHDOG
;   is there, and tavik-door, which drops carrier itself, then ends the session at once.
; - With CTS/RTS flow control on, the input ring's high mark lowers RTS and the driver takes
;   nothing more from the UART until the door reads the ring down: the full FIFO then stops the
;   emulator reading its link (for as long as its null modem's rxdelay, which tavik-door sets),
;   so the caller's bytes wait in tavik-door and TCP rather than being lost.
;   nasm -f bin -I src/door/dos/ -o FOSSIL.COM fossil_driver.asm
%include "uart.inc"
        org     100h

UART_INT_ENABLE equ     COM1 + 1
UART_INT_ID     equ     COM1 + 2        ; read
UART_FIFO_CTRL  equ     COM1 + 2        ; write
PIC_COMMAND     equ     20h
PIC_MASK        equ     21h
IRQ4_BIT        equ     10h
IRQ4_VECTOR     equ     0Ch
TICK_VECTOR     equ     1Ch
ALL_INTERRUPTS  equ     0Fh             ; received data, room to send, line and modem status
RECEIVED_DATA   equ     01h             ; the interrupt enable register's received-data bit
FIFO_ON         equ     01h             ; enabled, interrupt at each byte; nothing cleared
FIFO_DEPTH      equ     16
DSR             equ     20h             ; modem status
CTS             equ     10h
DCD_DSR         equ     CARRIER | DSR
DTR             equ     01h             ; modem control
RTS             equ     02h
OUT2            equ     08h
BREAK_BIT       equ     40h             ; line control
XON             equ     11h
XOFF            equ     13h

RING_SIZE       equ     4096            ; each way; a power of two
RING_MASK       equ     RING_SIZE - 1
HOLD_AT         equ     RING_SIZE * 3 / 4 ; received bytes waiting that hold the sender back
RELEASE_AT      equ     RING_SIZE / 4
HIGHEST_FUNCTION equ    1Bh
REVISION        equ     5
DRIVER_LEVEL    equ     1               ; this driver's own revision, in the information
TICK_HOOKS      equ     4

FLOW_TX_XON     equ     01h             ; function 0Fh's bits
FLOW_CTS_RTS    equ     02h
FLOW_RX_XON     equ     08h

        jmp     install

; ---- resident: the INT 14h entry, whose offsets 6 to 8 a door reads to find a driver ----
fossil_entry:
        jmp     near dispatch
        db      0, 0, 0
        dw      1954h
        db      HIGHEST_FUNCTION

old_int14       dd      0
old_tick        dd      0
in_dos          dd      0               ; DOS's busy flag
in_head         dw      0               ; written by the receive interrupt
in_tail         dw      0
out_head        dw      0
out_tail        dw      0               ; taken by the transmit interrupt
port_armed      db      0               ; a door initialised port 0
line_format     db      03h             ; 8N1
modem_control   db      DTR | RTS | OUT2
flow            db      0
held_by_xoff    db      0               ; the caller sent XOFF
held_by_door    db      0               ; 10h bit 1: the door stopped the transmitter
holding_caller  db      0               ; the input ring filled: RTS down or XOFF sent
flow_byte       db      0               ; XON or XOFF to send before the ring's bytes
overrun         db      0
ctrl_c_checking db      0
ctrl_c_seen     db      0
ctrl_c_flag     dd      0               ; a door's byte to set on ^C (04h with BX=4F50h)
watchdog        db      0
mark_wanted     db      0               ; what D:\WATCHDOG should be: 1 there, 0 gone
mark_made       db      0
call_depth      db      0
in_tick         db      0
tick_hooks      times TICK_HOOKS dd 0
mark_name       db      'D:\WATCHDOG', 0
identity        db      'tavik-door FOSSIL driver, COM1 locked at 115200', 0

functions:
        dw      set_rate, send_waiting, receive_waiting, status, initialise, deinitialise
        dw      set_dtr, timer_parameters, flush_output, purge_output, purge_input
        dw      send_no_wait, peek, keyboard_peek, keyboard_read, flow_control
        dw      ctrl_c_control, set_cursor, get_cursor, ansi_write, watchdog_control
        dw      bios_write, tick_chain, reboot, read_block, write_block, break_control
        dw      information
; 1 for the functions that act on the port in DX, which do nothing for another port.
port_functions:
        db      1, 1, 1, 1, 0, 1, 1, 0, 1, 1, 1, 1, 1, 0, 0, 1
        db      1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1

; The caller's registers, pushed by dispatch; a function returns values by changing them.
%define saved_ax word [bp + 0]
%define saved_al byte [bp + 0]
%define saved_bx word [bp + 2]
%define saved_cx word [bp + 4]
%define saved_dx word [bp + 6]

dispatch:
        cmp     ah, 03h                 ; status and peek, which doors call in tight loops,
        je      quick_call              ; take a shorter way
        cmp     ah, 0Ch
        je      quick_call
.general:
        cmp     ah, 3                   ; the BIOS's own service for COM2 and up, as before
        ja      .ours
        or      dx, dx
        jz      .ours
        cmp     dx, 0FFh
        je      .ours
        jmp     far [cs:old_int14]
.ours:
        push    bp
        push    ds
        push    es
        push    di
        push    si
        push    dx
        push    cx
        push    bx
        push    ax
        mov     bp, sp
        push    cs
        pop     ds
        cld
        sti
        inc     byte [call_depth]
        call    keep_armed
        call    update_mark
        mov     dx, saved_dx
        mov     bl, [bp + 1]            ; the function
        cmp     bl, HIGHEST_FUNCTION
        ja      .done
        xor     bh, bh
        cmp     byte [port_functions + bx], 0
        je      .call
        or      dx, dx
        jnz     .done
.call:
        shl     bx, 1
        mov     ax, saved_ax
        call    [functions + bx]
.done:
        dec     byte [call_depth]
        pop     ax
        pop     bx
        pop     cx
        pop     dx
        pop     si
        pop     di
        pop     es
        pop     ds
        pop     bp
        iret

; quick_call: status (03h) or peek (0Ch) of port 0, saving only what they change, when the
; port needs no arming again and no mark is due; anything else goes the general way.
quick_call:
        or      dx, dx
        jnz     dispatch.general
        push    ds
        push    bx
        push    dx
        push    cs
        pop     ds
        mov     bl, [mark_wanted]
        cmp     bl, [mark_made]
        jne     .general
        cmp     byte [port_armed], 0
        je      .armed
        mov     bl, al
        mov     dx, UART_MODEM_CTRL
        in      al, dx
        test    al, OUT2
        mov     al, bl
        jz      .general
.armed:
        sti
        mov     bl, ah
        call    halt_if_idle
        cmp     bl, 03h
        jne     .peek
        call    line_status
        jmp     .done
.peek:
        cli
        mov     bx, [in_tail]
        mov     ax, 0FFFFh
        cmp     bx, [in_head]
        je      .done
        mov     al, [ring_in + bx]
        xor     ah, ah
.done:
        pop     dx
        pop     bx
        pop     ds
        iret
.general:
        pop     dx
        pop     bx
        pop     ds
        jmp     dispatch.general

; ---- the port ----

; arm_port: the UART at 115200 in the door's format, FIFO on, then the interrupts.
arm_port:
        pushf
        cli
        mov     dx, UART_LINE_CTRL
        mov     al, 80h
        out     dx, al
        mov     dx, UART_DATA
        mov     al, 1
        out     dx, al
        inc     dx
        xor     al, al
        out     dx, al
        mov     dx, UART_LINE_CTRL
        mov     al, [line_format]
        out     dx, al
        mov     dx, UART_FIFO_CTRL      ; what the FIFOs hold stays: the door's last bytes
        mov     al, FIFO_ON             ; on their way out, the caller's on their way in
        out     dx, al
        push    es                      ; IRQ4 is ours alone: never chained
        xor     ax, ax
        mov     es, ax
        mov     word [es:IRQ4_VECTOR * 4], serial_interrupt
        mov     [es:IRQ4_VECTOR * 4 + 2], cs
        pop     es
        call    rearm_interrupts
        in      al, PIC_MASK
        and     al, ~IRQ4_BIT
        out     PIC_MASK, al
        mov     byte [port_armed], 1
        popf
        ret

; rearm_interrupts: modem control with OUT2, pending states read off, the interrupt enable
; register cleared and set again, then whatever waits to be sent. Interrupts off.
rearm_interrupts:
        mov     dx, UART_MODEM_CTRL
        mov     al, [modem_control]
        out     dx, al
        mov     dx, UART_INT_ENABLE
        xor     al, al
        out     dx, al
        mov     dx, UART_LINE_STAT
        in      al, dx
        mov     dx, UART_MODEM_STAT
        in      al, dx
        mov     dx, UART_INT_ID
        in      al, dx
        call    enable_interrupts
        call    take_received
        call    send_more
        ret

; enable_interrupts: the interrupt enable register as the input ring stands: every interrupt,
; less received data while RTS holds the caller back, when the caller's bytes wait in the UART
; (an interrupt for them would only come again). Interrupts off; clobbers AL and DX.
enable_interrupts:
        mov     al, ALL_INTERRUPTS
        call    held_by_rts
        jz      .write
        and     al, ~RECEIVED_DATA
.write:
        mov     dx, UART_INT_ENABLE
        out     dx, al
        ret

; held_by_rts: ZF clear while CTS/RTS flow control holds the caller back, the input ring at
; its high mark; the driver then takes nothing from the UART, whose full FIFO stops the
; emulator reading its link, and the caller's bytes wait behind it.
held_by_rts:
        cmp     byte [holding_caller], 0
        je      .done
        test    byte [flow], FLOW_CTS_RTS
.done:
        ret

; keep_armed: a write to the COM1 device switched OUT2 off: arm the port again.
keep_armed:
        cmp     byte [port_armed], 0
        je      .done
        push    ax
        push    dx
        mov     dx, UART_MODEM_CTRL
        in      al, dx
        test    al, OUT2
        jnz     .armed
        call    arm_port
.armed:
        pop     dx
        pop     ax
.done:
        ret

; carrier_present: ZF clear when DCD and DSR are both on.
carrier_present:
        push    ax
        push    dx
        mov     dx, UART_MODEM_STAT
        in      al, dx
        and     al, DCD_DSR
        cmp     al, DCD_DSR
        pop     dx
        pop     ax
        je      .on
        cmp     al, al                  ; ZF set: no carrier
        ret
.on:
        or      sp, sp                  ; ZF clear
        ret

; idle: ZF set when nothing waits either way, the UART's last byte sent included.
; Interrupts off.
idle:
        mov     ax, [in_head]
        cmp     ax, [in_tail]
        jne     .done
        mov     ax, [out_head]
        cmp     ax, [out_tail]
        jne     .done
        push    dx
        mov     dx, UART_LINE_STAT
        in      al, dx
        pop     dx
        test    al, TX_EMPTY
        jz      .busy
        cmp     al, al
        ret
.busy:
        or      sp, sp
.done:
        ret

; halt_if_idle: the CPU waits for the next interrupt when nothing is on the way.
halt_if_idle:
        cli
        call    idle
        jnz     .go_on
        sti
        hlt
.go_on:
        sti
        ret

; line_status: AX as function 03h returns it.
line_status:
        push    bx
        push    dx
        pushf
        cli
        xor     ah, ah
        mov     bx, [in_head]
        cmp     bx, [in_tail]
        je      .nothing_in
        or      ah, 01h
.nothing_in:
        cmp     byte [overrun], 0
        je      .no_overrun
        or      ah, 02h
        mov     byte [overrun], 0
.no_overrun:
        mov     bx, [out_head]
        inc     bx
        and     bx, RING_MASK
        cmp     bx, [out_tail]
        je      .full
        or      ah, 20h
.full:
        mov     bx, [out_head]
        cmp     bx, [out_tail]
        jne     .sending
        mov     dx, UART_LINE_STAT
        in      al, dx
        test    al, TX_EMPTY
        jz      .sending
        or      ah, 40h
.sending:
        mov     dx, UART_MODEM_STAT
        in      al, dx
        mov     bl, al
        and     al, 70h                 ; CTS, DSR and ring as they are
        or      al, 08h                 ; always set
        and     bl, DCD_DSR
        cmp     bl, DCD_DSR
        jne     .no_carrier
        or      al, 80h
.no_carrier:
        popf
        pop     dx
        pop     bx
        ret

; ---- the rings ----

; take_byte: CF clear and the next received byte in AL, CF set when none waits.
take_byte:
        pushf
        cli
        push    bx
        mov     bx, [in_tail]
        cmp     bx, [in_head]
        je      .none
        mov     al, [ring_in + bx]
        inc     bx
        and     bx, RING_MASK
        mov     [in_tail], bx
        call    maybe_release
        pop     bx
        popf
        clc
        ret
.none:
        pop     bx
        popf
        stc
        ret

; maybe_release: the door has read the input ring down: let the caller send again.
; Interrupts off.
maybe_release:
        cmp     byte [holding_caller], 0
        je      .done
        push    ax
        call    received_count
        cmp     ax, RELEASE_AT
        pop     ax
        jae     .done
        call    release_allowed
        jz      .done
        mov     byte [holding_caller], 0
        test    byte [flow], FLOW_CTS_RTS
        jz      .no_rts
        or      byte [modem_control], RTS
        push    ax
        push    dx
        mov     dx, UART_MODEM_CTRL
        mov     al, [modem_control]
        out     dx, al
        call    enable_interrupts       ; what waits in the UART comes in again
        pop     dx
        pop     ax
.no_rts:
        test    byte [flow], FLOW_RX_XON
        jz      .done
        mov     byte [flow_byte], XON
        call    send_more
.done:
        ret

; release_allowed: ZF clear when the driver may take bytes from the UART again. A hold by RTS
; that outlived the caller stays: the emulator, which learns of a hang-up only when it reads
; its link, found the link closed while it read away what waited behind a full FIFO, and it
; crashes on the next byte taken from that FIFO. Interrupts off.
release_allowed:
        call    held_by_rts
        jz      .allowed
        jmp     carrier_present
.allowed:
        or      sp, sp                  ; ZF clear
        ret

; received_count: AX bytes wait in the input ring.
received_count:
        mov     ax, [in_head]
        sub     ax, [in_tail]
        and     ax, RING_MASK
        ret

; queue_byte: CF clear once AL is in the output ring, CF set when it is full.
queue_byte:
        pushf
        cli
        push    bx
        push    si
        mov     bx, [out_head]
        mov     si, bx
        inc     si
        and     si, RING_MASK
        cmp     si, [out_tail]
        je      .full
        mov     [ring_out + bx], al
        mov     [out_head], si
        call    send_more
        pop     si
        pop     bx
        popf
        clc
        ret
.full:
        pop     si
        pop     bx
        popf
        stc
        ret

; send_more: fills the UART's empty FIFO from the output ring, unless the line is held.
; Interrupts off.
send_more:
        push    ax
        push    bx
        push    cx
        push    dx
        cmp     byte [port_armed], 0
        je      .done
        mov     dx, UART_LINE_STAT
        in      al, dx
        test    al, THR_EMPTY
        jz      .done
        mov     cx, FIFO_DEPTH
        mov     dx, UART_DATA
        mov     al, [flow_byte]
        or      al, al
        jz      .held
        out     dx, al
        mov     byte [flow_byte], 0
        dec     cx
.held:
        cmp     byte [held_by_xoff], 0
        jne     .done
        cmp     byte [held_by_door], 0
        jne     .done
        test    byte [flow], FLOW_CTS_RTS
        jz      .next
        push    dx
        mov     dx, UART_MODEM_STAT
        in      al, dx
        pop     dx
        test    al, CTS
        jz      .done
.next:
        mov     bx, [out_tail]
        cmp     bx, [out_head]
        je      .done
        mov     al, [ring_out + bx]
        out     dx, al
        inc     bx
        and     bx, RING_MASK
        mov     [out_tail], bx
        loop    .next
.done:
        pop     dx
        pop     cx
        pop     bx
        pop     ax
        ret

; take_received: moves what the UART holds into the input ring. Interrupts off.
take_received:
        push    ax
        push    bx
        push    dx
.next:
        call    held_by_rts
        jnz     .done
        mov     dx, UART_LINE_STAT
        in      al, dx
        test    al, DATA_READY
        jz      .done
        mov     dx, UART_DATA
        in      al, dx
        test    byte [flow], FLOW_TX_XON
        jz      .not_flow
        cmp     al, XOFF
        jne     .not_xoff
        mov     byte [held_by_xoff], 1
        jmp     .next
.not_xoff:
        cmp     al, XON
        jne     .not_flow
        mov     byte [held_by_xoff], 0
        call    send_more
        jmp     .next
.not_flow:
        cmp     byte [ctrl_c_checking], 0
        je      .store
        cmp     al, 03h
        je      .ctrl_c
        cmp     al, 0Bh
        jne     .store
.ctrl_c:
        mov     byte [ctrl_c_seen], 1
        push    es
        push    bx
        les     bx, [ctrl_c_flag]
        mov     dx, es
        or      dx, bx
        jz      .no_flag
        mov     byte [es:bx], 1
.no_flag:
        pop     bx
        pop     es
.store:
        mov     bx, [in_head]
        mov     [ring_in + bx], al
        inc     bx
        and     bx, RING_MASK
        cmp     bx, [in_tail]
        jne     .room
        mov     byte [overrun], 1       ; full: the byte is lost
        jmp     .next
.room:
        mov     [in_head], bx
        cmp     byte [holding_caller], 0
        jne     .next
        call    received_count
        cmp     ax, HOLD_AT
        jb      .next
        mov     byte [holding_caller], 1
        test    byte [flow], FLOW_CTS_RTS
        jz      .no_rts
        and     byte [modem_control], ~RTS
        mov     dx, UART_MODEM_CTRL
        mov     al, [modem_control]
        out     dx, al
        call    enable_interrupts       ; received data off: the bytes wait in the UART
.no_rts:
        test    byte [flow], FLOW_RX_XON
        jz      .next
        mov     byte [flow_byte], XOFF
        call    send_more
        jmp     .next
.done:
        pop     dx
        pop     bx
        pop     ax
        ret

; ---- interrupts ----

serial_interrupt:
        push    ax
        push    dx
        push    ds
        push    cs
        pop     ds
.next:
        mov     dx, UART_INT_ID
        in      al, dx
        test    al, 01h                 ; nothing more pending
        jnz     .done
        and     al, 0Eh
        cmp     al, 02h
        je      .room
        cmp     al, 06h
        je      .line
        or      al, al
        je      .modem
        call    take_received           ; received data, or the FIFO's time-out
        jmp     .next
.room:
        call    send_more
        jmp     .next
.line:
        mov     dx, UART_LINE_STAT
        in      al, dx
        test    al, 02h
        jz      .next
        mov     byte [overrun], 1
        jmp     .next
.modem:
        mov     dx, UART_MODEM_STAT     ; CTS may be back
        in      al, dx
        call    send_more
        jmp     .next
.done:
        mov     al, 20h
        out     PIC_COMMAND, al
        pop     ds
        pop     dx
        pop     ax
        iret

; The timer tick: a door's functions (16h) in turn, a tick skipped while the last one runs.
tick_interrupt:
        cmp     byte [cs:in_tick], 0
        jne     .chain
        mov     byte [cs:in_tick], 1
        push    ax
        push    bx
        push    cx
        push    dx
        push    si
        push    di
        push    ds
        push    es
        push    bp
        push    cs
        pop     ds
        mov     si, tick_hooks
        mov     cx, TICK_HOOKS
.hook:
        mov     ax, [si]
        or      ax, [si + 2]
        jz      .skip
        push    cx
        push    si
        call    far [si]
        pop     si
        pop     cx
        push    cs
        pop     ds
.skip:
        add     si, 4
        loop    .hook
        pop     bp
        pop     es
        pop     ds
        pop     di
        pop     si
        pop     dx
        pop     cx
        pop     bx
        pop     ax
        mov     byte [cs:in_tick], 0
.chain:
        jmp     far [cs:old_tick]

; update_mark: makes or removes D:\WATCHDOG as the watchdog was set, once DOS is free.
update_mark:
        mov     al, [mark_wanted]
        cmp     al, [mark_made]
        je      .done
        cmp     byte [call_depth], 1
        jne     .done
        push    es
        push    bx
        les     bx, [in_dos]
        cmp     byte [es:bx], 0
        pop     bx
        pop     es
        jne     .done
        push    ax
        push    cx
        push    dx
        mov     dx, mark_name
        cmp     byte [mark_wanted], 0
        je      .remove
        mov     ah, 3Ch
        xor     cx, cx
        int     21h
        jc      .failed
        push    bx
        mov     bx, ax
        mov     ah, 3Eh
        int     21h
        pop     bx
        jmp     .made
.remove:
        mov     ah, 41h
        int     21h
.made:
        mov     al, [mark_wanted]
        mov     [mark_made], al
.failed:
        pop     dx
        pop     cx
        pop     ax
.done:
        ret

; ---- the functions: AX as the caller gave it, DX its port, CX, DI and ES its own ----

; 00h: the data format (bits 4-0) is taken; the rate stays at 115200.
set_rate:
        and     al, 1Fh
        mov     ah, al
        and     al, 03h                 ; word length
        test    ah, 04h
        jz      .one_stop
        or      al, 04h
.one_stop:
        and     ah, 18h
        cmp     ah, 08h                 ; odd
        jne     .not_odd
        or      al, 08h
.not_odd:
        cmp     ah, 18h                 ; even
        jne     .not_even
        or      al, 18h
.not_even:
        mov     [line_format], al
        cmp     byte [port_armed], 0
        je      .status
        mov     dx, UART_LINE_CTRL
        out     dx, al
.status:
        jmp     status

; 01h: waits for room while carrier is there; without carrier the byte is dropped.
send_waiting:
        mov     bl, al
.again:
        mov     al, bl
        call    queue_byte
        jnc     status
        cli                             ; still full, with no interrupt between: then halt
        mov     ax, [out_head]
        inc     ax
        and     ax, RING_MASK
        cmp     ax, [out_tail]
        jne     .retry
        call    carrier_present
        jz      .dropped
        sti
        hlt
.retry:
        sti
        call    keep_armed
        jmp     .again
.dropped:
        sti
        jmp     status

; 02h: waits for a byte while carrier is there; AH=80h (time-out) when carrier goes.
receive_waiting:
        call    take_byte
        jnc     .got
        cli
        mov     ax, [in_head]
        cmp     ax, [in_tail]
        jne     .again
        call    carrier_present
        jz      .lost
        sti
        hlt
.again:
        sti
        call    keep_armed
        jmp     receive_waiting
.got:
        xor     ah, ah
        mov     saved_ax, ax
        ret
.lost:
        sti
        mov     saved_ax, 8000h
        ret

; 03h
status:
        call    halt_if_idle
        call    line_status
        mov     saved_ax, ax
        ret

; 04h: port 0 is armed and DTR raised; DX=00FFh answers without a port; any other port
; answers that no driver is there.
initialise:
        cmp     dx, 0FFh
        je      .answer
        or      dx, dx
        jz      .port
        mov     saved_ax, 0
        ret
.port:
        cmp     saved_bx, 4F50h
        jne     .no_flag
        mov     [ctrl_c_flag], cx
        mov     [ctrl_c_flag + 2], es
.no_flag:
        or      byte [modem_control], DTR | OUT2
        call    arm_port
.answer:
        mov     saved_ax, 1954h
        mov     saved_bx, (REVISION << 8) | HIGHEST_FUNCTION
        ret

; 05h: what waits to be sent leaves first (while carrier is there), then the UART's
; interrupts go off; DTR stays as it is.
deinitialise:
        cmp     byte [port_armed], 0
        je      .done
        call    flush_output
        pushf
        cli
        mov     dx, UART_INT_ENABLE
        xor     al, al
        out     dx, al
        mov     byte [port_armed], 0
        popf
.done:
        ret

; 06h: AL=1 raises DTR, AL=0 lowers it (the emulator then hangs up its connection).
set_dtr:
        and     byte [modem_control], ~DTR
        or      al, al
        jz      .set
        or      byte [modem_control], DTR
.set:
        mov     al, [modem_control]
        mov     dx, UART_MODEM_CTRL
        out     dx, al
        ret

; 07h: the tick interrupt, ticks a second, milliseconds a tick.
timer_parameters:
        mov     saved_ax, (18 << 8) | TICK_VECTOR
        mov     saved_dx, 55
        ret

; 08h: waits until every byte has left the UART, while carrier is there.
flush_output:
        cli
        call    idle_output
        jz      .done
        call    carrier_present
        jz      .done
        sti
        hlt
        call    keep_armed
        jmp     flush_output
.done:
        sti
        ret

; idle_output: ZF set when the output ring and the UART are empty. Interrupts off.
idle_output:
        mov     ax, [out_head]
        cmp     ax, [out_tail]
        jne     .done
        mov     dx, UART_LINE_STAT
        in      al, dx
        test    al, TX_EMPTY
        jz      .busy
        cmp     al, al
        ret
.busy:
        or      sp, sp
.done:
        ret

; 09h
purge_output:
        cli
        mov     ax, [out_head]
        mov     [out_tail], ax
        sti
        ret

; 0Ah
purge_input:
        cli
        call    take_received
        mov     ax, [in_head]
        mov     [in_tail], ax
        call    maybe_release
        sti
        ret

; 0Bh: AX=1 when the byte was taken, 0 when the ring is full.
send_no_wait:
        call    queue_byte
        mov     ax, 1
        sbb     ax, 0
        mov     saved_ax, ax
        ret

; 0Ch: the next byte, left in the ring, or AX=FFFFh.
peek:
        call    halt_if_idle
        cli
        mov     bx, [in_tail]
        cmp     bx, [in_head]
        je      .none
        mov     al, [ring_in + bx]
        xor     ah, ah
        jmp     .answer
.none:
        mov     ax, 0FFFFh
.answer:
        sti
        mov     saved_ax, ax
        ret

; 0Dh: the next key's scan code and character, left there, or AX=FFFFh.
keyboard_peek:
        mov     ah, 01h
        int     16h
        jnz     .key
        mov     ax, 0FFFFh
.key:
        mov     saved_ax, ax
        ret

; 0Eh: the next key, waiting for it.
keyboard_read:
        xor     ah, ah
        int     16h
        mov     saved_ax, ax
        ret

; 0Fh: bit 0 XON/XOFF on sending, bit 1 CTS/RTS, bit 3 XON/XOFF on receiving.
flow_control:
        and     al, FLOW_TX_XON | FLOW_CTS_RTS | FLOW_RX_XON
        cli
        mov     bl, al
        call    release_allowed
        mov     al, bl
        jz      .done
        mov     [flow], al
        test    al, FLOW_TX_XON
        jnz     .keep_xoff
        mov     byte [held_by_xoff], 0
.keep_xoff:
        or      byte [modem_control], RTS
        mov     dx, UART_MODEM_CTRL
        mov     al, [modem_control]
        out     dx, al
        mov     byte [holding_caller], 0
        cmp     byte [port_armed], 0
        je      .unarmed
        call    enable_interrupts       ; a hold by RTS is over: received data on again
.unarmed:
        call    send_more
.done:
        sti
        ret

; 10h: bit 0 watches for ^C and ^K, bit 1 stops the transmitter; AX=1 when one came since
; the last call.
ctrl_c_control:
        cli
        mov     bl, al
        and     bl, 01h
        mov     [ctrl_c_checking], bl
        mov     bl, al
        shr     bl, 1
        and     bl, 01h
        mov     [held_by_door], bl
        xor     ax, ax
        xchg    al, [ctrl_c_seen]
        mov     saved_ax, ax
        call    send_more
        sti
        ret

; 11h: DH row, DL column.
set_cursor:
        mov     ah, 02h
        xor     bh, bh
        int     10h
        ret

; 12h
get_cursor:
        mov     ah, 03h
        xor     bh, bh
        int     10h
        mov     saved_dx, dx
        ret

; 13h: through DOS's console, which reads ANSI sequences.
ansi_write:
        int     29h
        ret

; 14h: AL=1 on, AL=0 off.
watchdog_control:
        and     al, 01h
        mov     [watchdog], al
        mov     [mark_wanted], al
        jmp     update_mark

; 15h: through the BIOS.
bios_write:
        mov     ah, 0Eh
        xor     bx, bx
        int     10h
        ret

; 16h: AL=1 adds ES:DX to the tick's functions, AL=0 takes it out; AX=0, or FFFFh when the
; table is full or the function is not in it.
tick_chain:
        mov     si, tick_hooks
        mov     cx, TICK_HOOKS
        mov     bx, es
        or      al, al
        jz      .remove
.find_free:
        mov     ax, [si]
        or      ax, [si + 2]
        jz      .add
        add     si, 4
        loop    .find_free
        jmp     .failed
.add:
        cli
        mov     [si], dx
        mov     [si + 2], bx
        sti
        jmp     .done
.remove:
        cmp     [si], dx
        jne     .other
        cmp     [si + 2], bx
        je      .take_out
.other:
        add     si, 4
        loop    .remove
.failed:
        mov     saved_ax, 0FFFFh
        ret
.take_out:
        cli
        mov     word [si], 0
        mov     word [si + 2], 0
        sti
.done:
        mov     saved_ax, 0
        ret

; 17h: the emulator leaves the session when its machine is rebooted.
reboot:
        int     19h
        ret

; 18h: up to CX received bytes to ES:DI, without waiting; AX the count.
read_block:
        xor     bx, bx
.next:
        cmp     bx, cx
        je      .done
        push    bx
        call    take_byte
        pop     bx
        jc      .done
        mov     [es:di + bx], al
        inc     bx
        jmp     .next
.done:
        mov     saved_ax, bx
        ret

; 19h: up to CX bytes from ES:DI into the output ring, without waiting; AX the count.
write_block:
        xor     bx, bx
.next:
        cmp     bx, cx
        je      .done
        mov     al, [es:di + bx]
        push    bx
        call    queue_byte
        pop     bx
        jc      .done
        inc     bx
        jmp     .next
.done:
        mov     saved_ax, bx
        ret

; 1Ah: AL=1 starts a break, AL=0 ends it.
break_control:
        mov     bl, al
        mov     dx, UART_LINE_CTRL
        in      al, dx
        and     al, ~BREAK_BIT
        or      bl, bl
        jz      .set
        or      al, BREAK_BIT
.set:
        out     dx, al
        ret

; 1Bh: up to CX bytes of the driver's information to ES:DI; AX the count.
information:
        mov     word [info_in_free], RING_SIZE - 1
        cli
        call    received_count
        sub     [info_in_free], ax
        mov     ax, [out_tail]
        sub     ax, [out_head]
        dec     ax
        and     ax, RING_MASK
        sti
        mov     [info_out_free], ax
        mov     [info_identity + 2], cs
        push    es
        mov     ax, 40h
        mov     es, ax
        mov     al, [es:4Ah]            ; the BIOS's columns and last row
        mov     [info_width], al
        mov     al, [es:84h]
        inc     al
        mov     [info_height], al
        pop     es
        mov     al, [line_format]       ; 38400, the fastest rate the format can say
        or      al, 20h
        mov     [info_rate], al
        cmp     cx, INFO_SIZE
        jbe     .copy
        mov     cx, INFO_SIZE
.copy:
        mov     saved_ax, cx
        mov     si, info
        rep     movsb
        ret

info:
                dw      INFO_SIZE
                db      REVISION, DRIVER_LEVEL
info_identity   dw      identity, 0
                dw      RING_SIZE
info_in_free    dw      0
                dw      RING_SIZE
info_out_free   dw      0
info_width      db      80
info_height     db      25
info_rate       db      23h
INFO_SIZE       equ     $ - info

; The rings take the place of the installing code once it has run.
resident_end:
ring_in         equ     resident_end
ring_out        equ     resident_end + RING_SIZE
RESIDENT_BYTES  equ     resident_end + 2 * RING_SIZE - $$ + 100h

; ---- installing: refused when a driver already answers ----
install:
        mov     ax, 3514h               ; ES:BX the INT 14h handler
        int     21h
        cmp     word [es:bx + 6], 1954h
        jne     .free
        mov     dx, already
        mov     ah, 09h
        int     21h
        mov     ax, 4C01h
        int     21h
.free:
        mov     [old_int14], bx
        mov     [old_int14 + 2], es
        mov     ax, 351Ch
        int     21h
        mov     [old_tick], bx
        mov     [old_tick + 2], es
        mov     ah, 34h
        int     21h
        mov     [in_dos], bx
        mov     [in_dos + 2], es
        mov     es, [2Ch]               ; the environment is not kept
        mov     ah, 49h
        int     21h
        mov     dx, fossil_entry
        mov     ax, 2514h
        int     21h
        mov     dx, tick_interrupt
        mov     ax, 251Ch
        int     21h
        mov     dx, (RESIDENT_BYTES + 15) / 16
        mov     ax, 3100h
        int     21h

already db      'FOSSIL.COM: a FOSSIL driver is already loaded; this one is not', 13, 10, '$'
