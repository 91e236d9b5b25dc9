; ECHO.COM, a stand-in door that checks carrier as modem doors do: it greets the caller at
; once, sends back every byte it receives, and ends with a goodbye line on 'q', or at once,
; with exit code 1, when carrier detect drops.
;   nasm -f bin -I src/door/dos/ -o ECHO.COM echo_door.asm
%include "uart.inc"
        org     100h

        call    open_com1
        mov     si, greeting
        call    send_text
next:
        call    receive_key
        jc      carrier_lost
        cmp     al, 'q'
        je      goodbye
        call    send_byte
        jmp     next
goodbye:
        mov     si, farewell
        call    send_text
        xor     al, al
        jmp     exit_with
carrier_lost:
        mov     al, 1
        jmp     exit_with

%include "door_uart.inc"
greeting db     'ECHO DOOR: TYPE, Q ENDS', 13, 10, 0
farewell db     13, 10, 'ECHO DOOR: GOODBYE', 13, 10, 0
