; FOSSIL.COM, loaded by tavik-door's emulator before the launch batch: a resident FOSSIL
; driver of revision 5 on INT 14h for COM1 (port 0), so that a door written for one finds it
; as it would on a board's DOS machine.
;
; What the line is like here, and so what the driver does:
; - COM1 is open from the start, as a board leaves it for its doors: a door that never calls
;   init (04h) still has a live line. The UART is set up, and IRQ 4 taken, at the first call
;   for port 0, so READY.COM and doors that drive the UART themselves see it as before.
; - The port is DL: a door may load a one-byte port field as a word, so a port above FFh is
;   taken by its low byte.
; - Carrier is DCD and DSR both on: the emulator holds DCD up for as long as DTR is up, and
;   drops DSR within milliseconds when tavik-door closes COM1's connection (the caller's
;   hang-up, a limit). Receive, send and flush stop waiting when carrier goes, and every wait
;   returns at once while the port is closed (after 05h).
; - The emulator never hangs up when DTR drops, so the driver does: after 06h with AL=0,
;   carrier reads as gone, and the mark D:\HANGUP tells tavik-door to close the caller's link.
; - The emulator paces the UART at the programmed rate, so the rate is locked at 115200
;   (divisor 1) whatever a door asks for; the data format is taken as asked.
; - A write to the COM1 DOS device leaves the modem control register at 01h, which switches
;   OUT2, and so IRQ4, off. Every call looks at OUT2 and the interrupt enable register and,
;   when either is not ours, sets the UART up again. What the UART holds then is taken first
;   and its FIFO is never cleared, so the keys typed meanwhile stay.
; - The FIFO is enabled before the interrupt enable register, or the receive time-out
;   interrupt is lost. It interrupts at each byte: at a higher mark a lone keystroke waits
;   for the time-out, four byte times, which often carries the door's answer into the
;   emulator's next millisecond, and so a millisecond later to the caller.
; - IRQ4 is never chained to the vector that was there: that would give the interrupt
;   controller a second end-of-interrupt.
; - The interrupt handlers run with interrupts off, and the rings are changed only with
;   interrupts off, so a call made from another handler meanwhile finds them whole; the timer
;   handler skips a tick while the previous one still runs; the marks on D: are made or
;   removed only when neither DOS nor the driver is in a call.
; - The CPU is halted until the next interrupt only where an interrupt can come (the caller
;   had interrupts on, no interrupt is in service at the interrupt controller, not from a
;   tick function), and only where the door plainly waits: a receive with nothing there, a
;   send into a full ring, a flush, or many status and peek calls within one timer tick that
;   find nothing either way, with no byte sent or read between them. A door that checks
;   status before each byte it sends, as door kits do, is never halted while it sends. Where
;   no interrupt can come, a wait moves the UART's bytes itself.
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
PIC_EOI         equ     20h             ; non-specific end of interrupt
PIC_READ_IN_SERVICE equ 0Bh             ; the next read of PIC_COMMAND gives the in-service register
PIC_READ_REQUESTS equ   0Ah             ; ... the request register, as the BIOS leaves it
IRQ4_BIT        equ     10h
IRQ4_VECTOR     equ     0Ch
TICK_VECTOR     equ     1Ch
BIOS_DATA       equ     40h
BIOS_TICKS      equ     6Ch             ; the timer tick count, in BIOS_DATA
INTERRUPT_FLAG  equ     0200h
ALL_INTERRUPTS  equ     0Fh             ; received data, room to send, line and modem status
RECEIVED_DATA   equ     01h             ; the interrupt enable register's received-data bit
FIFO_ON         equ     01h             ; enabled, interrupt at each byte, neither FIFO cleared
FIFO_DEPTH      equ     16
; The interrupt identification register.
INT_NONE        equ     01h             ; nothing pending
INT_KIND        equ     0Eh
INT_MODEM       equ     00h
INT_ROOM        equ     02h
INT_LINE        equ     06h             ; received data and its time-out are the rest
OVERRUN_BIT     equ     02h             ; line status
DSR             equ     20h             ; modem status
CTS             equ     10h
DCD_DSR         equ     CARRIER | DSR
DTR             equ     01h             ; modem control
RTS             equ     02h
OUT2            equ     08h
BREAK_BIT       equ     40h             ; line control
XON             equ     11h
XOFF            equ     13h
; 03h's status: AH, then AL.
STATUS_DATA     equ     01h             ; a received byte waits
STATUS_OVERRUN  equ     02h             ; the input ring overran
STATUS_ROOM     equ     20h             ; room in the output ring
STATUS_EMPTY    equ     40h             ; the output ring and the UART are empty
STATUS_LINES    equ     70h             ; CTS, DSR and ring, as they are
STATUS_ALWAYS   equ     08h
STATUS_CARRIER  equ     80h

SIGNATURE       equ     1954h
RING_SIZE       equ     4096            ; each way; a power of two
RING_MASK       equ     RING_SIZE - 1
HOLD_AT         equ     RING_SIZE * 3 / 4 ; received bytes waiting that hold the sender back
RELEASE_AT      equ     RING_SIZE / 4
HIGHEST_FUNCTION equ    1Bh
REVISION        equ     5
DRIVER_LEVEL    equ     1               ; this driver's own revision, in the information
TICK_HOOKS      equ     4
; Status and peek calls in a row within one tick that find nothing: a door waiting for a key.
; A door kit makes two or three such calls for each byte it sends, and then sends it.
IDLE_CALLS      equ     8
HANGUP_SETTLE   equ     2               ; ticks for the emulator to pass the last bytes on

FLOW_TX_XON     equ     01h             ; function 0Fh's bits
FLOW_CTS_RTS    equ     02h
FLOW_RX_XON     equ     08h

MARK_WATCHDOG   equ     01h             ; the marks on D:, as bits
MARK_HANGUP     equ     02h

        jmp     install

; ---- resident: the INT 14h entry, whose offsets 6 to 8 a door reads to find a driver ----
fossil_entry:
        jmp     near dispatch
        db      0, 0, 0
        dw      SIGNATURE
        db      HIGHEST_FUNCTION

old_int14       dd      0
old_tick        dd      0
in_dos          dd      0               ; DOS's busy flag
in_head         dw      0               ; written by the receive interrupt
in_tail         dw      0
out_head        dw      0
out_tail        dw      0               ; taken by the transmit interrupt
port_open       db      1               ; COM1 initialised: from the start; 05h closes it
port_armed      db      0               ; the UART and IRQ4 set up by the driver
line_format     db      03h             ; 8N1
modem_control   db      DTR | RTS | OUT2
hung_up         db      0               ; the door lowered DTR: no carrier from then on
flow            db      0
held_by_xoff    db      0               ; the caller sent XOFF
held_by_door    db      0               ; 10h bit 1: the door stopped the transmitter
holding_caller  db      0               ; the input ring filled: RTS down or XOFF sent
flow_byte       db      0               ; XON or XOFF to send before the ring's bytes
overrun         db      0
ctrl_c_checking db      0
ctrl_c_seen     db      0
ctrl_c_flag     dd      0               ; a door's byte to set on ^C (04h with BX=4F50h)
marks_wanted    db      0               ; MARK_ bits: what should be on D:
marks_made      db      0               ; ... and what is
call_depth      db      0
in_tick         db      0
idle_calls      db      0               ; status and peek calls in a row that found nothing
tick_hooks      times TICK_HOOKS dd 0
watchdog_name   db      'D:\WATCHDOG', 0
hangup_name     db      'D:\HANGUP', 0
identity        db      'tavik-door FOSSIL driver, COM1 locked at 115200', 0

functions:
        dw      set_rate, send_waiting, receive_waiting, status, initialise, deinitialise
        dw      set_dtr, timer_parameters, flush_output, purge_output, purge_input
        dw      send_no_wait, peek, keyboard_peek, keyboard_read, flow_control
        dw      ctrl_c_control, set_cursor, get_cursor, ansi_write, watchdog_control
        dw      bios_write, tick_chain, reboot, read_block, write_block, break_control
        dw      information
; 1 for the functions that act on the port in DL, which do nothing for another port.
port_functions:
        db      1, 1, 1, 1, 0, 1, 1, 0, 1, 1, 1, 1, 1, 0, 0, 1
        db      1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1

; The caller's registers, pushed by dispatch; a function returns values by changing them.
%define saved_ax word [bp + 0]
%define saved_bx word [bp + 2]
%define saved_dx word [bp + 6]
%define caller_flags word [bp + 22]     ; above the nine registers, the caller's IP and CS

dispatch:
        cmp     ah, 03h
        je      quick
        cmp     ah, 0Ch
        je      quick
general:
        cmp     ah, 03h                 ; the BIOS's own service for COM2 and up, as before
        ja      .ours
        or      dl, dl
        jz      .ours
        cmp     dl, 0FFh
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
        call    update_marks
        mov     bl, ah
        cmp     bl, HIGHEST_FUNCTION
        ja      .done
        xor     bh, bh
        cmp     byte [port_functions + bx], 0
        je      .call
        or      dl, dl
        jnz     .done
.call:
        shl     bx, 1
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

; quick: status (03h) and peek (0Ch) of port 0, which doors call in tight loops. The frame
; has the general one's layout but keeps only what the two change, and they are called
; straight when the port needs no setting up and no mark is due; else the general way.
quick:
        or      dl, dl
        jnz     general
        push    bp
        push    ds
        sub     sp, 10                  ; CX, DX, SI, DI and ES, which the two keep
        push    bx
        push    ax
        mov     bp, sp
        push    cs
        pop     ds
        mov     bl, [marks_wanted]
        cmp     bl, [marks_made]
        jne     .general
        call    needs_arming
        jnz     .general
        cld
        sti
        inc     byte [call_depth]
        cmp     ah, 03h
        jne     .peek
        call    status
        jmp     .done
.peek:
        call    peek
.done:
        dec     byte [call_depth]
        pop     ax
        pop     bx
        add     sp, 10
        pop     ds
        pop     bp
        iret
.general:
        pop     ax
        pop     bx
        add     sp, 10
        pop     ds
        pop     bp
        jmp     general

; ---- the port ----

; arm_port: the UART at 115200 in the door's format, what it holds taken, FIFO on, IRQ4 ours,
; modem control with OUT2, pending states read off, the interrupts enabled, then whatever
; waits to be sent. What the UART still sends leaves first: a door that drove it itself, its
; FIFO off, may have left its last bytes there, and switching the FIFO on empties it.
; Clobbers AX, CX and DX.
arm_port:
        pushf
        cli
        mov     dx, UART_LINE_STAT
        mov     cx, 0FFFFh
.sending:
        in      al, dx
        test    al, TX_EMPTY
        loopz   .sending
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
        call    take_received           ; keys typed while the port was not ours
        mov     dx, UART_FIFO_CTRL
        mov     al, FIFO_ON
        out     dx, al
        push    es                      ; IRQ4 is ours alone: never chained
        xor     ax, ax
        mov     es, ax
        mov     word [es:IRQ4_VECTOR * 4], serial_interrupt
        mov     [es:IRQ4_VECTOR * 4 + 2], cs
        pop     es
        call    write_modem_control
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
        mov     byte [port_armed], 1
        call    take_received
        call    send_more
        in      al, PIC_MASK
        and     al, ~IRQ4_BIT
        out     PIC_MASK, al
        popf
        ret

; wanted_interrupts: AL the interrupt enable register as the input ring stands: every
; interrupt, less received data while RTS holds the caller back, when the caller's bytes wait
; in the UART (an interrupt for them would only come again). Clobbers nothing else.
wanted_interrupts:
        mov     al, ALL_INTERRUPTS
        call    held_by_rts
        jz      .done
        and     al, ~RECEIVED_DATA
.done:
        ret

; enable_interrupts: the interrupt enable register as wanted_interrupts says. Interrupts off;
; clobbers AL and DX.
enable_interrupts:
        call    wanted_interrupts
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

; needs_arming: ZF clear when the port is open and the UART is not as the driver set it up:
; not yet, or a write to the COM1 device (OUT2 off) or a door's own code (its interrupts off)
; undid it. Clobbers nothing.
needs_arming:
        cmp     byte [port_open], 0
        je      .done                   ; ZF set: closed, nothing to set up
        push    ax
        push    dx
        cmp     byte [port_armed], 0
        je      .needed
        mov     dx, UART_MODEM_CTRL
        in      al, dx
        test    al, OUT2
        jz      .needed
        mov     dx, UART_INT_ENABLE
        in      al, dx
        mov     ah, al
        call    wanted_interrupts
        cmp     al, ah                  ; ZF set: as it was set up
        jmp     .answer
.needed:
        or      sp, sp                  ; ZF clear
.answer:
        pop     dx
        pop     ax
.done:
        ret

; keep_armed: the port set up again when it needs it. Clobbers nothing.
keep_armed:
        call    needs_arming
        jz      .done
        push    ax
        push    cx
        push    dx
        call    arm_port
        pop     dx
        pop     cx
        pop     ax
.done:
        ret

; write_modem_control: modem_control to the UART, with interrupts off, so that a receive
; interrupt that lowers RTS meanwhile is not undone. Clobbers nothing.
write_modem_control:
        pushf
        cli
        push    ax
        push    dx
        mov     dx, UART_MODEM_CTRL
        mov     al, [modem_control]
        out     dx, al
        pop     dx
        pop     ax
        popf
        ret

; carrier_present: ZF clear when DCD and DSR are both on and the door has not hung up.
; Clobbers nothing.
carrier_present:
        push    ax
        call    modem_line
        pop     ax
        ret

; modem_line: AL the modem status register; ZF clear when it gives carrier (DCD and DSR both
; on) and the door has not hung up. Clobbers AH.
modem_line:
        push    dx
        mov     dx, UART_MODEM_STAT
        in      al, dx
        pop     dx
        mov     ah, al
        and     ah, DCD_DSR
        cmp     byte [hung_up], 0
        je      .line
        xor     ah, ah
.line:
        cmp     ah, DCD_DSR
        je      .on
        cmp     al, al                  ; ZF set: no carrier
        ret
.on:
        or      sp, sp                  ; ZF clear
        ret

; idle_output: ZF set when the output ring and the UART are empty. Interrupts off.
; Clobbers AX.
idle_output:
        mov     ax, [out_head]
        cmp     ax, [out_tail]
        jne     .done
        push    dx
        mov     dx, UART_LINE_STAT
        in      al, dx
        pop     dx
        and     al, TX_EMPTY
        cmp     al, TX_EMPTY
.done:
        ret

; idle: ZF set when nothing waits either way, the UART's last byte sent included.
; Interrupts off. Clobbers AX.
idle:
        mov     ax, [in_head]
        cmp     ax, [in_tail]
        jne     .done
        call    idle_output
.done:
        ret

; may_halt: ZF set when an interrupt can wake a halted CPU: the caller had interrupts on,
; this is no call from a tick function or from within another call, and no interrupt is in
; service at the interrupt controller (until its end, no interrupt of lower priority comes,
; nor its own again). Clobbers AX.
may_halt:
        test    caller_flags, INTERRUPT_FLAG
        jz      .no
        cmp     byte [call_depth], 1
        jne     .no
        cmp     byte [in_tick], 0
        jne     .no
        pushf
        cli
        mov     al, PIC_READ_IN_SERVICE
        out     PIC_COMMAND, al
        in      al, PIC_COMMAND
        mov     ah, al
        mov     al, PIC_READ_REQUESTS
        out     PIC_COMMAND, al
        popf
        or      ah, ah
        ret
.no:
        or      sp, sp                  ; ZF clear
        ret

; pause: one step of a wait, entered with interrupts off, left with them on. The CPU halts
; until the next interrupt where one can come; elsewhere the UART's bytes are moved here,
; since its interrupt may not come. Clobbers AX.
pause:
        call    may_halt
        jnz     .move
        sti
        hlt
        ret
.move:
        call    take_received
        call    send_more
        sti
        ret

; halt_if_idle: for status and peek. Many calls within one tick that find nothing either way,
; with no byte sent or read between them, are a door waiting for a key: the CPU then halts
; until the next interrupt. Clobbers AX.
halt_if_idle:
        cli
        call    idle
        jnz     .busy
        cmp     byte [idle_calls], IDLE_CALLS
        jae     .waiting
        inc     byte [idle_calls]
        sti
        ret
.waiting:
        call    may_halt
        jnz     .busy
        sti
        hlt
        ret
.busy:
        mov     byte [idle_calls], 0
        sti
        ret

; settle: waits HANGUP_SETTLE timer ticks where a halt is safe (elsewhere the tick may never
; come): the emulator passes on what left the UART some 12 ms late. Clobbers AX, BX, CX.
settle:
        cli
        call    may_halt
        sti
        jnz     .done
        push    es
        mov     ax, BIOS_DATA
        mov     es, ax
        mov     cx, HANGUP_SETTLE
.tick:
        mov     bx, [es:BIOS_TICKS]
.same:
        cli
        cmp     bx, [es:BIOS_TICKS]
        jne     .next
        sti
        hlt
        jmp     .same
.next:
        sti
        loop    .tick
        pop     es
.done:
        ret

; line_status: AX as function 03h returns it. Clobbers nothing else.
line_status:
        push    bx
        push    dx
        pushf
        cli
        xor     bl, bl
        mov     ax, [in_head]
        cmp     ax, [in_tail]
        je      .nothing_in
        or      bl, STATUS_DATA
.nothing_in:
        cmp     byte [overrun], 0
        je      .no_overrun
        or      bl, STATUS_OVERRUN
        mov     byte [overrun], 0
.no_overrun:
        mov     ax, [out_head]
        inc     ax
        and     ax, RING_MASK
        cmp     ax, [out_tail]
        je      .full
        or      bl, STATUS_ROOM
.full:
        call    idle_output
        jnz     .sending
        or      bl, STATUS_EMPTY
.sending:
        call    modem_line
        mov     ah, STATUS_ALWAYS
        jz      .no_carrier
        or      ah, STATUS_CARRIER
.no_carrier:
        and     al, STATUS_LINES
        or      al, ah
        mov     ah, bl
        popf
        pop     dx
        pop     bx
        ret

; ---- the rings ----

; take_byte: CF clear and the next received byte in AL, CF set when none waits.
; Clobbers nothing else.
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
        mov     byte [idle_calls], 0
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
; Interrupts off. Clobbers nothing.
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
        call    write_modem_control
        push    ax
        push    dx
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
; crashes on the next byte taken from that FIFO. Interrupts off; clobbers nothing.
release_allowed:
        call    held_by_rts
        jz      .allowed
        jmp     carrier_present
.allowed:
        or      sp, sp                  ; ZF clear
        ret

; received_count: AX bytes wait in the input ring. Interrupts off.
received_count:
        mov     ax, [in_head]
        sub     ax, [in_tail]
        and     ax, RING_MASK
        ret

; queue_byte: CF clear once AL is in the output ring, CF set when it is full or the port is
; closed. Clobbers nothing else.
queue_byte:
        pushf
        cli
        push    bx
        push    si
        cmp     byte [port_open], 0
        je      .refused
        mov     bx, [out_head]
        mov     si, bx
        inc     si
        and     si, RING_MASK
        cmp     si, [out_tail]
        je      .refused
        mov     [ring_out + bx], al
        mov     [out_head], si
        mov     byte [idle_calls], 0
        call    send_more
        pop     si
        pop     bx
        popf
        clc
        ret
.refused:
        pop     si
        pop     bx
        popf
        stc
        ret

; output_full: ZF set when the output ring has no room. Interrupts off. Clobbers AX.
output_full:
        mov     ax, [out_head]
        inc     ax
        and     ax, RING_MASK
        cmp     ax, [out_tail]
        ret

; send_more: fills the UART's empty FIFO from the output ring, unless the line is held.
; Interrupts off. Clobbers nothing.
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
        call    transmitter_held
        jnz     .done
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

; transmitter_held: ZF clear while nothing may go from the output ring to the UART: the door
; stopped the transmitter (10h), the caller's XOFF holds it, or CTS is down under CTS/RTS.
; Clobbers nothing.
transmitter_held:
        cmp     byte [held_by_xoff], 0
        jne     .done
        cmp     byte [held_by_door], 0
        jne     .done
        test    byte [flow], FLOW_CTS_RTS
        jz      .done                   ; ZF set: free
        push    ax
        push    dx
        mov     dx, UART_MODEM_STAT
        in      al, dx
        pop     dx
        test    al, CTS
        pop     ax
        jnz     .free
        or      sp, sp                  ; ZF clear: held
        ret
.free:
        cmp     al, al                  ; ZF set
.done:
        ret

; take_received: moves what the UART holds into the input ring, a FIFO's worth at most: where
; no UART answers (a sysop's --conf that disables serial1), every port reads FFh, a byte for
; ever. Interrupts off. Clobbers nothing.
take_received:
        push    ax
        push    bx
        push    cx
        push    dx
        mov     cx, FIFO_DEPTH
        jmp     .take
.next:
        dec     cx
        jz      .done
.take:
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
        call    write_modem_control
        call    enable_interrupts       ; received data off: the bytes wait in the UART
.no_rts:
        test    byte [flow], FLOW_RX_XON
        jz      .next
        mov     byte [flow_byte], XOFF
        call    send_more
        jmp     .next
.done:
        pop     dx
        pop     cx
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
        test    al, INT_NONE
        jnz     .done
        and     al, INT_KIND
        cmp     al, INT_ROOM
        je      .room
        cmp     al, INT_LINE
        je      .line
        cmp     al, INT_MODEM
        je      .modem
        call    take_received           ; received data, or the FIFO's time-out
        jmp     .next
.room:
        call    send_more
        jmp     .next
.line:
        mov     dx, UART_LINE_STAT
        in      al, dx
        test    al, OVERRUN_BIT
        jz      .next
        mov     byte [overrun], 1
        jmp     .next
.modem:
        mov     dx, UART_MODEM_STAT     ; CTS may be back
        in      al, dx
        call    send_more
        jmp     .next
.done:
        mov     al, PIC_EOI
        out     PIC_COMMAND, al
        pop     ds
        pop     dx
        pop     ax
        iret

; The timer tick: a new tick for halt_if_idle's count, then a door's functions (16h) in turn,
; a tick skipped while the last one runs.
tick_interrupt:
        mov     byte [cs:idle_calls], 0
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

; update_marks: makes or removes each mark on D: as marks_wanted says, once DOS is free and
; this is no call from within another. Clobbers nothing.
update_marks:
        push    ax
        mov     al, [marks_wanted]
        xor     al, [marks_made]
        jz      .done
        cmp     byte [call_depth], 1
        jne     .done
        push    es
        push    bx
        les     bx, [in_dos]
        cmp     byte [es:bx], 0
        pop     bx
        pop     es
        jne     .done
        push    bx
        push    cx
        push    dx
        test    al, MARK_WATCHDOG
        jz      .hangup
        mov     bl, MARK_WATCHDOG
        mov     dx, watchdog_name
        call    follow_mark
.hangup:
        test    al, MARK_HANGUP
        jz      .followed
        mov     bl, MARK_HANGUP
        mov     dx, hangup_name
        call    follow_mark
.followed:
        pop     dx
        pop     cx
        pop     bx
.done:
        pop     ax
        ret

; follow_mark: makes or removes the file named at DX as marks_wanted's bit BL says; the mark
; counts as followed only when DOS did it (or found it gone already). Clobbers BX and CX.
follow_mark:
        push    ax
        test    [marks_wanted], bl
        jz      .remove
        push    bx
        mov     ah, 3Ch
        xor     cx, cx
        int     21h
        pop     cx
        jc      .failed
        mov     bx, ax
        mov     ah, 3Eh
        int     21h
        or      [marks_made], cl
        jmp     .failed
.remove:
        mov     ah, 41h
        int     21h
        jnc     .removed
        cmp     ax, 2                   ; no such file
        jne     .failed
.removed:
        not     bl
        and     [marks_made], bl
.failed:
        pop     ax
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

; 01h: waits for room while the port is open and carrier is there; otherwise a byte that
; finds the ring full is dropped.
send_waiting:
        mov     bl, al
.again:
        mov     al, bl
        call    queue_byte
        jnc     status
        cli
        cmp     byte [port_open], 0
        je      .dropped
        call    carrier_present
        jz      .dropped
        call    output_full             ; still full, with no interrupt between: then wait
        jne     .retry
        call    pause
        jmp     .after_wait
.retry:
        sti
.after_wait:
        call    keep_armed
        jmp     .again
.dropped:
        sti
        jmp     report_status           ; nothing waits on a byte dropped: no halt

; 02h: waits for a byte while the port is open and carrier is there; AH=80h (time-out)
; otherwise.
receive_waiting:
        call    take_byte
        jnc     .got
        cli
        mov     ax, [in_head]
        cmp     ax, [in_tail]
        jne     .again
        cmp     byte [port_open], 0
        je      .lost
        call    carrier_present
        jz      .lost
        call    pause
        jmp     .after_wait
.again:
        sti
.after_wait:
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
report_status:
        call    line_status
        mov     saved_ax, ax
        ret

; 04h: port 0 is opened and armed, DTR raised, and ES:CX kept as the ^C flag's address with
; BX=4F50h (and forgotten without); DL=FFh answers without a port; any other port answers that
; no driver is there.
initialise:
        cmp     dl, 0FFh
        je      .answer
        or      dl, dl
        jz      .port
        mov     saved_ax, 0
        ret
.port:
        xor     ax, ax
        mov     bx, ax
        cmp     saved_bx, 4F50h
        jne     .flag
        mov     ax, cx
        mov     bx, es
.flag:
        cli
        mov     [ctrl_c_flag], ax
        mov     [ctrl_c_flag + 2], bx
        sti
        or      byte [modem_control], DTR | OUT2
        mov     byte [port_open], 1
        call    arm_port
.answer:
        mov     saved_ax, SIGNATURE
        mov     saved_bx, (REVISION << 8) | HIGHEST_FUNCTION
        ret

; 05h: what waits to be sent leaves first (while carrier is there and the transmitter runs),
; then the UART's interrupts go off and the port is closed, the ^C flag's address forgotten;
; DTR stays.
deinitialise:
        cmp     byte [port_open], 0
        je      .done
        call    flush_output
        cli
        mov     dx, UART_INT_ENABLE
        xor     al, al
        out     dx, al
        mov     byte [port_open], 0
        mov     byte [port_armed], 0
        mov     word [ctrl_c_flag], 0
        mov     word [ctrl_c_flag + 2], 0
        sti
.done:
        ret

; 06h: AL=1 raises DTR. AL=0 lowers it, and hangs up, which the emulator does not: what waits
; to be sent leaves first (what a stopped transmitter holds is dropped), then carrier reads
; as gone for good, and the mark D:\HANGUP tells tavik-door to close the caller's link.
set_dtr:
        or      al, al
        jz      .hang_up
        or      byte [modem_control], DTR
        jmp     write_modem_control
.hang_up:
        call    flush_output
        call    purge_output            ; what a stopped transmitter still holds never goes
        call    settle
        and     byte [modem_control], ~DTR
        call    write_modem_control
        mov     byte [hung_up], 1
        or      byte [marks_wanted], MARK_HANGUP
        jmp     update_marks

; 07h: the tick interrupt, ticks a second, milliseconds a tick.
timer_parameters:
        mov     saved_ax, (18 << 8) | TICK_VECTOR
        mov     saved_dx, 55
        ret

; 08h: waits until every byte has left the UART, while the port is open, carrier is there and
; the transmitter is not stopped with bytes still in the ring (nothing would take them).
flush_output:
        cli
        call    idle_output
        jz      .done
        cmp     byte [port_open], 0
        je      .done
        call    carrier_present
        jz      .done
        mov     ax, [out_head]
        cmp     ax, [out_tail]
        je      .wait                   ; only the UART's own bytes: they leave by themselves
        call    transmitter_held
        jnz     .done
.wait:
        call    pause
        call    keep_armed
        jmp     flush_output
.done:
        sti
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

; 0Bh: AX=1 when the byte was taken, 0 when the ring is full or the port closed.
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
        mov     ax, 0FFFFh
        cmp     bx, [in_head]
        je      .answer
        mov     al, [ring_in + bx]
        xor     ah, ah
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
        call    write_modem_control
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

; 14h: AL=1 on, AL=0 off: the mark D:\WATCHDOG is there while it is on.
watchdog_control:
        and     byte [marks_wanted], ~MARK_WATCHDOG
        test    al, 01h
        jz      .set
        or      byte [marks_wanted], MARK_WATCHDOG
.set:
        jmp     update_marks

; 15h: through the BIOS.
bios_write:
        mov     ah, 0Eh
        xor     bx, bx
        int     10h
        ret

; 16h: AL=1 adds ES:DX to the tick's functions, AL=0 takes it out; AX=0, or FFFFh when the
; table is full or the function is not in it. The table is read and changed with interrupts
; off, so that a tick function's own call finds it whole.
tick_chain:
        mov     bx, es
        mov     si, tick_hooks
        mov     cx, TICK_HOOKS
        cli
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
        mov     [si], dx
        mov     [si + 2], bx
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
        sti
        mov     saved_ax, 0FFFFh
        ret
.take_out:
        mov     word [si], 0
        mov     word [si + 2], 0
.done:
        sti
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
        call    take_byte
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
        call    queue_byte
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
        cli
        in      al, dx
        and     al, ~BREAK_BIT
        or      bl, bl
        jz      .set
        or      al, BREAK_BIT
.set:
        out     dx, al
        sti
        ret

; 1Bh: up to CX bytes of the driver's information to ES:DI; AX the count. The structure is
; built on the caller's stack, so that a tick function's own 1Bh meanwhile builds its own.
information:
        push    ds
        mov     ax, BIOS_DATA
        mov     ds, ax
        mov     al, [84h]               ; the BIOS's last row, then its columns
        inc     al
        mov     ah, al
        mov     al, [4Ah]
        pop     ds
        mov     bl, [line_format]       ; 38400, the fastest rate the format can say
        or      bl, 20h
        xor     bh, bh
        push    bx                      ; 18: the rate, and a byte of padding
        push    ax                      ; 16: columns, rows
        cli
        mov     ax, [out_tail]
        sub     ax, [out_head]
        dec     ax
        and     ax, RING_MASK
        push    ax                      ; 14: room in the output ring
        push    word RING_SIZE          ; 12
        call    received_count
        sti
        neg     ax
        add     ax, RING_SIZE - 1
        push    ax                      ; 10: room in the input ring
        push    word RING_SIZE          ; 8
        push    cs                      ; 4: the identity, offset then segment
        push    word identity
        push    word (DRIVER_LEVEL << 8) | REVISION ; 2
        push    word INFO_SIZE          ; 0
        cmp     cx, INFO_SIZE
        jbe     .copy
        mov     cx, INFO_SIZE
.copy:
        mov     saved_ax, cx
        mov     si, sp
        push    ds
        push    ss
        pop     ds
        rep     movsb
        pop     ds
        add     sp, INFO_WORDS * 2
        ret
INFO_SIZE       equ     19
INFO_WORDS      equ     10

; The rings take the place of the installing code once it has run.
resident_end:
ring_in         equ     resident_end
ring_out        equ     resident_end + RING_SIZE
RESIDENT_BYTES  equ     resident_end + 2 * RING_SIZE - $$ + 100h

; ---- installing: refused when a driver already answers ----
install:
        mov     ax, 3514h               ; ES:BX the INT 14h handler
        int     21h
        cmp     word [es:bx + 6], SIGNATURE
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
