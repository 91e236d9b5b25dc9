; ENDLESS.COM, a stand-in for a door that hangs: it greets the caller, then sends back what it
; receives for ever, never looking at carrier and never ending by itself.
;   nasm -f bin -I src/door/dos/ -o ENDLESS.COM endless_door.asm
%include "uart.inc"
        org     100h

        call    open_com1
        mov     si, greeting
        call    send_text
next:
        call    receive_byte
        jc      next
        call    send_byte
        jmp     next

%include "door_uart.inc"
greeting db     'ENDLESS DOOR: NEVER ENDS', 13, 10, 0
