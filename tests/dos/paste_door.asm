; PASTE.COM, a FOSSIL door whose editor takes pasted text: it asks the driver for CTS/RTS flow
; control (0Fh AL=02h), greets, and takes the caller's first key as a pause: the key less '0'
; is how many seconds it then reads nothing ('5' five, '?' fifteen), checking only carrier, as
; a door busy with something else does. After the pause it echoes every byte through the
; driver until ESC, which ends it with a goodbye; ESC as the first key ends it at once. When
; carrier drops it purges what is left of the input (0Ah), as a door does before it saves the
; caller's work, writes C:\HANGUP.TXT and ends with exit code 1.
;   nasm -f bin -I tests/dos/ -o PASTE.COM paste_door.asm
        org     100h

ESC             equ     1Bh
TICKS_PER_TEN_SECONDS equ 182

        mov     ah, 04h
        xor     bx, bx
        xor     dx, dx
        int     14h
        mov     ax, 0F02h               ; CTS/RTS
        xor     dx, dx
        int     14h
        mov     si, greeting
        call    send_text
        call    receive
        cmp     al, ESC
        je      goodbye
        sub     al, '0'
        mov     ah, TICKS_PER_TEN_SECONDS
        mul     ah
        mov     cx, 10
        xor     dx, dx
        div     cx
        mov     bp, ax                  ; the pause in ticks
        mov     si, pausing
        call    send_text
        call    ticks_now               ; the BIOS's tick count
        mov     bx, ax
.pause:
        call    carrier
        jz      hung_up
        call    ticks_now
        sub     ax, bx
        cmp     ax, bp
        jb      .pause
echo:
        call    receive
        cmp     al, ESC
        je      goodbye
        call    send_byte
        jmp     echo

goodbye:
        mov     si, farewell
        call    send_text
        mov     ax, 4C00h
        int     21h

hung_up:
        mov     ah, 0Ah
        xor     dx, dx
        int     14h
        jmp     carrier_lost

; receive: AL the next byte, through 02h, which waits for it; carrier's loss ends the door.
receive:
        mov     ah, 02h
        xor     dx, dx
        int     14h
        test    ah, 80h
        jnz     hung_up
        ret

%include "fossil_calls.inc"

greeting        db      'PASTE DOOR: PAUSE?', 13, 10, 0
pausing         db      'PASTE DOOR: PAUSING', 13, 10, 0
farewell        db      'PASTE DOOR: GOODBYE', 13, 10, 0
