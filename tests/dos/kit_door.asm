; KDOOR.COM, a stand-in for a door built with a door kit: it talks through the FOSSIL driver as
; such kits do, asking for status before every byte it sends (carrier, then room) and doing
; its own work for the byte (its local screen, its terminal emulation), and reading every key
; through peek and a block read into a buffer of its own. Its work takes some 0.18 ms a byte
; (twice the line's 87 us, as a kit's does at the emulator's slowest), measured against a
; timer tick at its start, so that the byte before has left the UART whatever the emulator's
; speed. C:\KIT.CFG, when there, says how it
; starts: N as with a kit's "the board initialised the driver" (1Bh, 09h and 0Ah, never
; 04h), W with init's port loaded as a word from a one-byte field whose neighbour is the
; board's name (DX=5400h); otherwise init with DX=0. Without a driver it writes
; C:\NODRIVER.TXT and ends with 2. After its menu it writes C:\KIT.TXT: how many of the
; menu's status calls waited for a timer tick. It echoes every other key; the caller's keys
; choose:
;   q       a goodbye, then the door ends
;   h       hangs up: stops the transmitter with a byte queued, deinitialises (05h) and
;           initialises again, lowers DTR through 06h, writes C:\DTR.TXT (whether status
;           then gives carrier), then waits for carrier to go
;   t       watches carrier from a tick function (16h) that calls status
;   i       watches carrier from its own INT 1Ch handler that turns interrupts on and
;           calls status WATCH_CALLS times
;   p       counts its polls at the key prompt over 18 ticks, into C:\POLLS.TXT
; On carrier's loss it writes C:\HANGUP.TXT and ends with 1.
;   nasm -f bin -I tests/dos/ -o KDOOR.COM kit_door.asm
        org     100h
%define OWN_SEND_BYTE

WORK_BLOCK      equ     100             ; loops in one block of the kit's own work
WORK_SHARE      equ     300             ; a byte's work: a 300th of a tick's blocks (0.18 ms)
BLOCK_SIZE      equ     128
COUNTED_TICKS   equ     18
WATCH_CALLS     equ     12              ; more status calls than the driver's idle ones a tick

        cld
        call    ticks_now               ; how many blocks of work a tick holds
        mov     bx, ax
.edge:
        call    ticks_now
        cmp     ax, bx
        je      .edge
        mov     bx, ax
        xor     si, si
.block:
        mov     cx, WORK_BLOCK
.loop:
        loop    .loop
        inc     si
        jz      .counted                ; no more than a word counts
        call    ticks_now
        cmp     ax, bx
        je      .block
.counted:
        dec     si
        mov     ax, si
        xor     dx, dx
        mov     cx, WORK_SHARE
        div     cx
        or      ax, ax
        jnz     .share
        inc     ax
.share:
        mov     [work_blocks], ax
        mov     dx, config_name         ; how the board left the driver
        mov     ax, 3D00h
        int     21h
        jc      .init
        mov     bx, ax
        mov     ah, 3Fh
        mov     cx, 1
        mov     dx, config
        int     21h
        mov     ah, 3Eh
        int     21h
.init:
        cmp     byte [config], 'N'
        je      .initialised
        xor     dx, dx
        cmp     byte [config], 'W'
        jne     .port
        mov     dh, 'T'                 ; the board's name after the port's byte
.port:
        mov     ah, 04h
        int     14h
        cmp     ax, 1954h
        je      greet
        jmp     no_driver_end
.initialised:
        mov     ah, 1Bh                 ; what a kit asks of a driver it did not initialise
        mov     cx, 19
        xor     dx, dx
        push    ds
        pop     es
        mov     di, keys
        int     14h
        mov     ah, 09h
        int     14h
        mov     ah, 0Ah
        int     14h
greet:
        mov     word [waits], 0
        mov     si, menu
        call    send_text
        mov     ax, [waits]
        mov     di, kit_count
        call    put_number
        mov     dx, kit_file
        mov     si, kit_text
        mov     cx, kit_length
        call    write_file

next:
        call    carrier
        jz      hung_up
        mov     ah, 0Ch                 ; a key?
        xor     dx, dx
        int     14h
        inc     word [polls]
        cmp     ax, 0FFFFh
        je      next
        mov     ah, 18h                 ; all that waits, into the kit's own buffer
        mov     cx, BLOCK_SIZE
        xor     dx, dx
        push    ds
        pop     es
        mov     di, keys
        int     14h
        mov     si, keys
        mov     bx, ax
.key:
        or      bx, bx
        jz      next
        dec     bx
        lodsb
        cmp     al, 'q'
        je      goodbye
        cmp     al, 'h'
        je      hang_up
        cmp     al, 't'
        je      tick_function
        cmp     al, 'i'
        je      own_tick
        cmp     al, 'p'
        je      count_polls
        call    send_byte
        jmp     .key

goodbye:
        mov     si, goodbye_text
        call    send_text
        mov     ax, 4C00h
        int     21h

hang_up:
        mov     si, hang_up_text
        call    send_text
        mov     ah, 08h                 ; the text leaves, then the transmitter stops with a
        xor     dx, dx                  ; byte still queued: neither deinit nor the hang-up
        int     14h                     ; (after init again) may wait for it
        mov     ax, 1002h
        int     14h
        mov     ax, 0B00h | '!'
        int     14h
        mov     ah, 05h
        int     14h
        mov     ah, 04h
        xor     bx, bx
        int     14h
        mov     ax, 0600h
        int     14h
        mov     ah, 03h                 ; carrier reads as gone at once
        int     14h
        mov     si, dtr_gone_text
        test    al, 80h
        jz      .noted
        mov     si, dtr_on_text
.noted:
        mov     dx, dtr_file
        mov     cx, dtr_length
        call    write_file
.wait:
        call    carrier
        jnz     .wait
        jmp     hung_up

tick_function:
        call    watching
        mov     ax, 1601h
        mov     dx, watch_from_tick
        push    cs
        pop     es
        int     14h
        jmp     wait_for_loss

own_tick:
        call    watching
        mov     ax, 351Ch
        int     21h
        mov     [old_tick], bx
        mov     [old_tick + 2], es
        mov     ax, 251Ch
        mov     dx, watch_from_interrupt
        int     21h
wait_for_loss:                          ; only the tick's calls look at the line now
        sti
        hlt
        cmp     byte [carrier_gone], 0
        je      wait_for_loss
        jmp     hung_up

; watching: says so, and waits until it has left.
watching:
        mov     si, watching_text
        call    send_text
        mov     ah, 08h
        xor     dx, dx
        int     14h
        ret

count_polls:
        call    ticks_now
        mov     bx, ax
.start:
        call    ticks_now               ; from the start of a tick
        cmp     ax, bx
        je      .start
        mov     bx, ax
        mov     word [polls], 0
.poll:
        call    carrier
        mov     ah, 0Ch
        xor     dx, dx
        int     14h
        inc     word [polls]
        call    ticks_now
        sub     ax, bx
        cmp     ax, COUNTED_TICKS
        jb      .poll
        mov     ax, [polls]
        xor     dx, dx
        mov     cx, COUNTED_TICKS
        div     cx
        mov     di, polls_count
        call    put_number
        mov     dx, polls_file
        mov     si, polls_text
        mov     cx, polls_length
        call    write_file
        mov     si, counted_text
        call    send_text
        jmp     next

hung_up:
        mov     ax, 1600h               ; the watches go first
        mov     dx, watch_from_tick
        push    cs
        pop     es
        int     14h
        mov     dx, [old_tick]
        or      dx, [old_tick + 2]
        jz      .file
        push    ds
        lds     dx, [old_tick]
        mov     ax, 251Ch
        int     21h
        pop     ds
.file:
        jmp     carrier_lost

; The tick function and the INT 1Ch handler: status, as a kit's carrier watch calls it.
watch_from_tick:
        call    note_carrier
        retf
watch_from_interrupt:
        sti                             ; as a handler does, with the timer's interrupt still in
        push    cx                      ; service: calls enough for a halt, which must not come
        mov     cx, WATCH_CALLS
.call:
        call    note_carrier
        loop    .call
        pop     cx
        cli
        jmp     far [cs:old_tick]
note_carrier:
        push    ax
        push    dx
        mov     ah, 03h
        xor     dx, dx
        int     14h
        test    al, 80h
        jnz     .there
        mov     byte [cs:carrier_gone], 1
.there:
        pop     dx
        pop     ax
        ret

; send_byte: AL as a kit sends it: the kit's own work for the byte, then status for carrier
; and room (counting the calls that waited for a tick), then 01h. Keeps SI and BX.
send_byte:
        push    bx
        push    si
        mov     bl, al
        mov     si, [work_blocks]
.work:
        mov     cx, WORK_BLOCK
.block:
        loop    .block
        dec     si
        jnz     .work
        call    ticks_now
        mov     si, ax
        call    carrier
        jz      hung_up
        call    ticks_now
        cmp     si, ax
        je      .on_time
        inc     word [waits]
.on_time:
        mov     al, bl
        mov     ah, 01h
        xor     dx, dx
        int     14h
        pop     si
        pop     bx
        ret

; put_number: AX as four decimal digits at DI.
put_number:
        add     di, 3
        mov     cx, 4
        mov     bx, 10
.digit:
        xor     dx, dx
        div     bx
        add     dl, '0'
        mov     [di], dl
        dec     di
        loop    .digit
        ret

%include "fossil_calls.inc"

menu            db      'KIT DOOR', 13, 10
                db      '[A] Play the game     [B] Bulletins     [C] Scores', 13, 10
                db      '[D] Daily news        [E] Enter a note  [F] Files', 13, 10
                db      '[G] Goodbye           [H] Help          [I] Info', 13, 10
                db      'Your choice:', 13, 10, 0
goodbye_text    db      13, 10, 'KIT DOOR: GOODBYE', 13, 10, 0
hang_up_text    db      13, 10, 'KIT DOOR: HANGING UP', 13, 10, 0
watching_text   db      13, 10, 'KIT DOOR: WATCHING', 13, 10, 0
counted_text    db      13, 10, 'KIT DOOR: COUNTED', 13, 10, 0
dtr_file        db      'C:\DTR.TXT', 0
dtr_gone_text   db      'CARRIER GONE AT ONCE', 13, 10
dtr_length      equ     $ - dtr_gone_text
dtr_on_text     db      'CARRIER STILL ON    ', 13, 10
config_name     db      'C:\KIT.CFG', 0
config          db      0
kit_file        db      'C:\KIT.TXT', 0
kit_text        db      'MENU WAITS '
kit_count       db      '0000', 13, 10
kit_length      equ     $ - kit_text
polls_file      db      'C:\POLLS.TXT', 0
polls_text      db      'POLLS A TICK '
polls_count     db      '0000', 13, 10
polls_length    equ     $ - polls_text
waits           dw      0
work_blocks     dw      1
polls           dw      0
carrier_gone    db      0
old_tick        dd      0
keys            times BLOCK_SIZE db 0
