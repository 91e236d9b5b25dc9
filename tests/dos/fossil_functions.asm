; FTABLE.COM, run as a door: calls each function of the FOSSIL driver in turn and writes what
; each returned to C:\FOSSIL.TXT, a line a call ("NAME WORD..." in hexadecimal), for the test
; to check against the functions' documented results. The caller takes part: after READY and
; a line through the COM1 device (DEVICE) it sends ABCDEF, after CTRL-C an XOFF and a ^C, after
; FILL 3,072 bytes (it is then sent XOFF, and XON once the ring is purged), and DONE is the
; last line.
;   nasm -f bin -I src/door/dos/ -o FTABLE.COM fossil_functions.asm
%include "uart.inc"
        org     100h

UART_INT_ENABLE equ     COM1 + 1

%macro say 1
        jmp     %%after
%%text  db      %1, 0
%%after:
        push    ax
        mov     si, %%text
        call    put_text
        pop     ax
%endmacro
%macro fossil 1
        mov     ah, %1
        xor     dx, dx
        int     14h
%endmacro

        cld
        mov     di, report
        mov     ax, 3514h               ; the handler's signature and highest function
        int     21h
        mov     ax, [es:bx + 6]
        mov     cl, [es:bx + 8]
        push    ds
        pop     es
        say     'SIGNATURE'
        call    put_word
        mov     al, cl
        call    put_byte
        call    end_line

        mov     bx, 4F50h               ; with a ^C flag, forgotten by a later init without it
        mov     cx, stale_flag
        fossil  04h
        say     '04 INIT'
        call    put_word
        mov     ax, bx
        call    put_word
        call    end_line
        mov     ax, 0400h
        mov     dx, 1
        int     14h
        say     '04 PORT1'
        call    put_word
        call    end_line
        mov     ax, 0400h
        xor     bx, bx
        mov     dx, 0FFh
        int     14h
        say     '04 NOPORT'
        call    put_word
        mov     ax, bx
        call    put_word
        call    end_line

        fossil  03h
        say     '03 STATUS'
        call    put_word
        call    end_line

        mov     al, 0E3h                ; 9600 8N1: the rate stays locked
        fossil  00h
        say     '00 RATE'
        call    put_word
        call    divisor
        call    put_word
        call    end_line
        mov     al, 0FAh                ; 9600 7E1
        fossil  00h
        say     '00 FORMAT'
        call    line_control
        call    put_byte
        mov     al, 0E3h
        fossil  00h
        call    line_control
        call    put_byte
        call    end_line

        fossil  0Ch
        say     '0C EMPTY'
        call    put_word
        call    end_line
        mov     al, 'R'
        fossil  0Bh
        say     '0B SEND'
        call    put_word
        call    end_line
        mov     si, ready_rest
        mov     cx, 6
        call    write_block
        say     '19 WRITE'
        call    put_word
        call    end_line
        fossil  08h
        fossil  03h
        and     ah, 0FEh                ; the caller may have answered already
        say     '08 FLUSHED'
        call    put_word
        call    end_line
        mov     dx, com1_name           ; a write through the COM1 device, then a peek
        mov     ax, 3D01h
        int     21h
        mov     bx, ax
        mov     ah, 40h
        mov     cx, device_length
        mov     dx, device_text
        int     21h
        mov     ah, 3Eh
        int     21h
        fossil  0Ch
        say     '0C DEVICE'
        call    put_word
        call    end_line

.wait_input:
        fossil  0Ch
        cmp     ax, 0FFFFh
        je      .wait_input
        say     '0C PEEK'
        call    put_word
        call    end_line
        mov     cx, 3
        call    ticks

        mov     cx, 19
        call    information
        say     '1B INFO'
        call    put_word
        mov     si, info
        mov     cx, 1
        call    put_words               ; size
        mov     cx, 2
        call    put_bytes               ; revision, the driver's level
        add     si, 4                   ; past the identity's address
        mov     cx, 4
        call    put_words               ; input size and room, output size and room
        mov     cx, 2
        call    put_bytes               ; columns, rows
        mov     cx, 1
        call    put_bytes               ; rate
        call    end_line
        say     '1B IDENT '
        push    ds
        lds     si, [info + 4]
        call    put_text
        pop     ds
        call    end_line
        mov     cx, 4
        call    information
        say     '1B SHORT'
        call    put_word
        call    end_line

        fossil  02h
        say     '02 RECEIVE'
        call    put_word
        call    end_line
        mov     ah, 18h
        mov     cx, 2
        xor     dx, dx
        push    di
        mov     di, block
        int     14h
        pop     di
        say     '18 READ'
        call    put_word
        mov     si, block
        mov     cx, 2
        call    put_bytes
        call    end_line
        fossil  0Ah
        fossil  0Ch
        say     '0A PURGED'
        call    put_word
        call    end_line

        mov     al, 02h                 ; the transmitter stopped: the bytes stay in the ring
        fossil  10h
        mov     si, purged_text
        mov     cx, 8
        call    write_block
        mov     cx, 19
        call    information
        say     '09 PURGE'
        mov     ax, [info + 14]
        call    put_word
        fossil  09h
        mov     cx, 19
        call    information
        mov     ax, [info + 14]
        call    put_word
        call    end_line

        xor     bx, bx                  ; init again, without a ^C flag
        fossil  04h
        mov     al, 01h                 ; ^C and ^K watched, the transmitter going again
        fossil  10h
        say     '10 WATCH'
        call    put_word
        call    end_line
        mov     al, 01h                 ; XON/XOFF on sending: the caller's XOFF comes first
        fossil  0Fh
        mov     si, ctrl_c_text
        mov     cx, 8
        call    write_block
.wait_ctrl_c:
        fossil  0Ch
        cmp     ax, 0FFFFh
        je      .wait_ctrl_c
        mov     al, 01h
        fossil  10h
        say     '10 SEEN'
        call    put_word
        xor     al, al
        fossil  10h
        call    put_word
        mov     ah, 18h                 ; a block of 8 asked for, the one byte there read
        mov     cx, 8
        xor     dx, dx
        push    di
        mov     di, block
        int     14h
        pop     di
        call    put_word
        mov     al, [block]
        call    put_byte
        mov     al, [stale_flag]
        call    put_byte
        call    end_line

        mov     si, held_text           ; held by the XOFF, until flow control is off
        mov     cx, 6
        call    write_block
        mov     cx, 3
        call    ticks
        mov     cx, 19
        call    information
        say     '0F XOFF'
        mov     ax, [info + 14]
        call    put_word
        xor     al, al
        fossil  0Fh
        fossil  08h
        mov     cx, 19
        call    information
        mov     ax, [info + 14]
        call    put_word
        call    end_line

        mov     al, 0Ah                 ; CTS/RTS and XON/XOFF on receiving
        fossil  0Fh
        mov     si, fill_text
        mov     cx, 6
        call    write_block
.filling:
        mov     cx, 19                  ; until all 3,072 wait (three quarters of the ring:
        call    information             ; the caller is held back there)
        cmp     word [info + 10], 4095 - 3072
        ja      .filling
        say     '0F HOLD'
        mov     dx, UART_MODEM_CTRL
        in      al, dx
        call    put_byte
        fossil  0Ah                     ; the ring read down: RTS up, and XON
        mov     dx, UART_MODEM_CTRL
        in      al, dx
        call    put_byte
        xor     al, al
        fossil  0Fh
        call    end_line

        mov     al, 1
        fossil  06h
        say     '06 DTR'
        mov     dx, UART_MODEM_CTRL
        in      al, dx
        call    put_byte
        call    end_line

        mov     ah, 07h
        int     14h
        say     '07 TIMER'
        call    put_word
        mov     ax, dx
        call    put_word
        call    end_line

        mov     ah, 11h
        mov     dx, 050Ah
        int     14h
        call    cursor
        say     '11 12 CURSOR'
        call    put_word
        mov     ax, 1579h               ; y
        int     14h
        call    cursor
        call    put_word
        mov     ax, 1378h               ; x
        int     14h
        call    cursor
        call    put_word
        call    end_line

        mov     al, 1
        fossil  14h
        say     '14 WATCHDOG'
        call    mark
        call    put_word
        xor     al, al
        fossil  14h
        call    mark
        call    put_word
        call    end_line

        mov     ax, 1601h
        mov     dx, tick_hook
        int     14h
        say     '16 CHAIN'
        call    put_word
        mov     word [tick_count], 0
        mov     cx, 3
        call    ticks
        mov     ax, [tick_count]
        cmp     ax, 2
        jb      .few
        mov     ax, 2
.few:
        call    put_word
        mov     ax, 1600h
        mov     dx, tick_hook
        int     14h
        call    put_word
        mov     ax, 1600h
        mov     dx, tick_hook
        int     14h
        call    put_word
        mov     cx, 5                   ; the fifth finds the table full
.add:
        mov     ax, 1601h
        mov     dx, tick_hook
        int     14h
        loop    .add
        call    put_word
        mov     cx, 4
.remove:
        mov     ax, 1600h
        mov     dx, tick_hook
        int     14h
        loop    .remove
        call    end_line
        mov     ax, 1601h               ; a tick function that waits two ticks
        mov     dx, nesting_hook
        int     14h
        mov     cx, 4
        call    ticks
        mov     ax, 1600h
        mov     dx, nesting_hook
        int     14h
        say     '16 NESTED'
        mov     al, [deepest]
        call    put_byte
        call    end_line

        mov     ah, 0Dh
        int     14h
        say     '0D 0E KEYS'
        call    put_word
        mov     ah, 05h                 ; a key in the BIOS's buffer
        mov     cx, 1E61h
        int     16h
        mov     ah, 0Dh
        int     14h
        call    put_word
        mov     ah, 0Eh
        int     14h
        call    put_word
        mov     ah, 0Dh
        int     14h
        call    put_word
        call    end_line

        mov     al, 1
        fossil  1Ah
        say     '1A BREAK'
        call    line_control
        call    put_byte
        xor     al, al
        fossil  1Ah
        call    line_control
        call    put_byte
        call    end_line

        mov     ax, 1C55h
        xor     dx, dx
        int     14h
        say     '1C UNKNOWN'
        call    put_word
        call    end_line

        mov     al, 'D'
        fossil  01h
        say     '01 SEND'
        and     ax, 2008h
        call    put_word
        call    end_line
        mov     si, done_rest
        mov     cx, 5
        call    write_block
        fossil  05h
        say     '05 DEINIT'
        mov     dx, UART_INT_ENABLE
        in      al, dx
        call    put_byte
        fossil  03h
        and     ah, 40h
        mov     al, ah
        call    put_byte
        call    end_line
        mov     al, 'X'                 ; the port closed: nothing taken, and no wait
        fossil  01h
        fossil  08h
        mov     al, 'X'
        fossil  0Bh
        say     '05 CLOSED'
        call    put_word
        call    end_line
        push    ds                      ; a door that goes on sending: no halt for each
        mov     ax, 40h
        mov     ds, ax
        mov     bx, [6Ch]
        mov     cx, 200
.closed_send:
        mov     al, 'X'
        fossil  01h
        loop    .closed_send
        mov     ax, [6Ch]
        pop     ds
        sub     ax, bx
        cmp     ax, 2
        ja      .closed_sent            ; the ticks spent, when more than two
        xor     ax, ax
.closed_sent:
        say     '05 SENDS'
        call    put_word
        call    end_line

        mov     dx, report_name         ; the report
        mov     ah, 3Ch
        xor     cx, cx
        int     21h
        jc      .failed
        mov     bx, ax
        mov     cx, di
        sub     cx, report
        mov     dx, report
        mov     ah, 40h
        int     21h
        mov     ah, 3Eh
        int     21h
        mov     ax, 4C00h
        int     21h
.failed:
        mov     ax, 4C01h
        int     21h

; write_block: CX bytes at SI through 19h; AX the count taken.
write_block:
        push    di
        mov     di, si
        mov     ah, 19h
        xor     dx, dx
        int     14h
        pop     di
        ret

; information: up to CX bytes of 1Bh's structure into info; AX the count.
information:
        push    di
        mov     di, info
        mov     ah, 1Bh
        xor     dx, dx
        int     14h
        pop     di
        ret

; divisor: AX the UART's divisor latch.
divisor:
        cli
        mov     dx, UART_LINE_CTRL
        in      al, dx
        mov     bl, al
        or      al, 80h
        out     dx, al
        mov     dx, UART_DATA
        in      al, dx
        mov     ah, al
        inc     dx
        in      al, dx
        xchg    al, ah
        mov     dx, UART_LINE_CTRL
        xchg    al, bl
        out     dx, al
        mov     al, bl
        sti
        ret

line_control:
        mov     dx, UART_LINE_CTRL
        in      al, dx
        ret

; cursor: AX the cursor's row and column, from 12h.
cursor:
        mov     ah, 12h
        int     14h
        mov     ax, dx
        ret

; mark: AX 1 when D:\WATCHDOG is there.
mark:
        mov     ax, 3D00h
        mov     dx, mark_name
        int     21h
        jc      .none
        mov     bx, ax
        mov     ah, 3Eh
        int     21h
        mov     ax, 1
        ret
.none:
        xor     ax, ax
        ret

; ticks: waits CX timer ticks.
ticks:
        push    ds
        mov     ax, 40h
        mov     ds, ax
.next:
        mov     bx, [6Ch]
.same:
        cmp     bx, [6Ch]
        je      .same
        loop    .next
        pop     ds
        ret

tick_hook:
        inc     word [cs:tick_count]
        retf

; nesting_hook: on its first tick, lets the timer's interrupt come again (its own end of
; interrupt) and waits two ticks with interrupts on; notes how deep it was called.
nesting_hook:
        inc     byte [cs:depth]
        mov     al, [cs:depth]
        cmp     al, [cs:deepest]
        jbe     .deep
        mov     [cs:deepest], al
.deep:
        cmp     al, 1
        jne     .done
        cmp     byte [cs:nested_runs], 0
        jne     .done
        inc     byte [cs:nested_runs]
        mov     al, 20h
        out     20h, al
        sti
        push    ds
        mov     ax, 40h
        mov     ds, ax
        mov     cx, 2
.tick:
        mov     bx, [6Ch]
.same:
        cmp     bx, [6Ch]
        je      .same
        loop    .tick
        pop     ds
        cli
.done:
        dec     byte [cs:depth]
        retf

; The report: text at SI up to a NUL, then words and bytes in hexadecimal, each after a blank.
put_text:
        lodsb
        or      al, al
        jz      .done
        stosb
        jmp     put_text
.done:
        ret
put_words:
        lodsw
        call    put_word
        loop    put_words
        ret
put_bytes:
        lodsb
        call    put_byte
        loop    put_bytes
        ret
put_word:
        push    ax
        mov     al, ' '
        stosb
        pop     ax
        push    ax
        mov     al, ah
        call    hex_byte
        pop     ax
        jmp     hex_byte
put_byte:
        push    ax
        mov     al, ' '
        stosb
        pop     ax
hex_byte:
        push    ax
        shr     al, 4
        call    hex_digit
        pop     ax
hex_digit:
        push    ax
        and     al, 0Fh
        add     al, '0'
        cmp     al, '9'
        jbe     .digit
        add     al, 'A' - '9' - 1
.digit:
        stosb
        pop     ax
        ret
end_line:
        mov     ax, 0A0Dh
        stosw
        ret

ready_rest      db      'EADY', 13, 10
purged_text     db      'PURGED', 13, 10
ctrl_c_text     db      'CTRL-C', 13, 10
held_text       db      'HELD', 13, 10
fill_text       db      'FILL', 13, 10
done_rest       db      'ONE', 13, 10
report_name     db      'C:\FOSSIL.TXT', 0
mark_name       db      'D:\WATCHDOG', 0
com1_name       db      'COM1', 0
device_text     db      'DEVICE', 13, 10
device_length   equ     $ - device_text
stale_flag      db      0
depth           db      0
deepest         db      0
nested_runs     db      0
tick_count      dw      0
info            times 19 db 0
block           times 8 db 0
report:
