; LAST.COM, a stand-in door that writes its last line and exits at once, with no wait for the
; line to leave: what it sends must still reach the caller.
;   nasm -f bin -I src/door/dos/ -o LAST.COM last_line_door.asm
%include "uart.inc"
        org     100h

        call    open_com1
        mov     si, last_line
        call    send_text
        xor     al, al
        jmp     exit_with

%include "door_uart.inc"
last_line db    'LAST DOOR: THE LAST LINE', 13, 10, 0
