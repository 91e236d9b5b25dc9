; FOSSIL.COM's stand-in door, FDOOR.COM: it talks to the caller only through INT 14h, as a
; door written for a FOSSIL driver does. It greets, echoes, and watches carrier; when carrier
; drops it writes C:\HANGUP.TXT and ends with exit code 1. Without a driver (init does not
; answer 1954h) it writes C:\NODRIVER.TXT and ends with 2. The caller's keys choose:
;   q or Q  a long goodbye, then the door ends at once (ENDED.COM lets the ring drain)
;   f       floods output until carrier drops
;   b       waits in a receive (function 02h) that only carrier's loss ends
;   d       writes a line through the COM1 DOS device, then goes on echoing
;   L       writes 32 lines through the COM1 DOS device (the caller types meanwhile), then
;           goes on echoing
;   w       the watchdog on, then the door hangs, receiving for ever and watching nothing
;   r       reboots the machine through the driver (17h)
;   nasm -f bin -I tests/dos/ -o FDOOR.COM fossil_door.asm
        org     100h

        mov     ah, 04h
        xor     dx, dx
        int     14h
        cmp     ax, 1954h
        je      greet
        jmp     no_driver_end
greet:
        mov     si, greeting
        call    send_text
next:
        call    carrier
        jz      hung_up
        mov     ah, 03h                 ; status: a byte waiting?
        xor     dx, dx
        int     14h
        test    ah, 01h
        jz      next
        mov     ah, 02h
        int     14h
        cmp     al, 'q'
        je      goodbye
        cmp     al, 'Q'
        je      goodbye
        cmp     al, 'f'
        je      flood
        cmp     al, 'b'
        je      blocked
        cmp     al, 'd'
        je      device
        cmp     al, 'L'
        je      long_device
        cmp     al, 'w'
        je      watched
        cmp     al, 'r'
        je      reboot
        call    send_byte
        jmp     next

goodbye:
        mov     bp, 40                  ; 40 lines of 64 bytes, through 01h one by one
.line:
        mov     si, goodbye_line
        call    send_text
        dec     bp
        jnz     .line
        mov     si, farewell
        call    send_text
        mov     ax, 4C00h
        int     21h

flood:
        call    carrier
        jz      hung_up
        mov     ah, 19h                 ; a block, as much as the ring takes
        mov     cx, flood_length
        xor     dx, dx
        push    ds
        pop     es
        mov     di, flood_line
        int     14h
        jmp     flood

blocked:
        mov     si, blocked_text
        call    send_text
        mov     ah, 02h
        xor     dx, dx
        int     14h
        test    ah, 80h
        jz      blocked
        jmp     next

device:
        mov     bp, 1
        mov     dx, device_text
        mov     cx, device_length
        jmp     through_device
long_device:
        mov     bp, 32
        mov     dx, goodbye_line
        mov     cx, goodbye_length
; through_device: BP times the CX bytes at DX through the COM1 device, then the device's line.
through_device:
        push    dx
        push    cx
        mov     dx, com1_name
        mov     ax, 3D01h
        int     21h
        pop     cx
        pop     dx
        jc      next
        mov     bx, ax
.line:
        mov     ah, 40h
        int     21h
        dec     bp
        jnz     .line
        cmp     dx, device_text
        je      .close
        mov     ah, 40h
        mov     cx, device_length
        mov     dx, device_text
        int     21h
.close:
        mov     ah, 3Eh
        int     21h
        jmp     next

watched:
        mov     ax, 1401h
        xor     dx, dx
        int     14h
        mov     si, watched_text
        call    send_text
.forever:
        mov     ah, 02h
        xor     dx, dx
        int     14h
        jmp     .forever

reboot:
        mov     ax, 1701h
        xor     dx, dx
        int     14h
        jmp     next

hung_up:
        jmp     carrier_lost

%include "fossil_calls.inc"
greeting        db      'FOSSIL DOOR: TYPE, Q ENDS', 13, 10, 0
goodbye_line    db      'GOODBYE 0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopq', 13, 10
goodbye_length  equ     $ - goodbye_line
                db      0
farewell        db      'FOSSIL DOOR: GOODBYE', 13, 10, 0
blocked_text    db      'FOSSIL DOOR: WAITING', 13, 10, 0
watched_text    db      'FOSSIL DOOR: WATCHDOG ON', 13, 10, 0
flood_line      db      'FLOOD 0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrs', 13, 10
flood_length    equ     $ - flood_line
device_text     db      'DEVICE LINE', 13, 10
device_length   equ     $ - device_text
com1_name       db      'COM1', 0
