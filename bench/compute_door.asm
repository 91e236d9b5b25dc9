; COMPUTE.COM, the benchmark's door that computes before its first screen, as a large door
; does at its start: COMPUTE_MILLIONS million loops of three instructions, then its greeting
; through the FOSSIL driver, then a wait for a key in the driver's receive (02h). An m starts
; its maintenance, which computes until carrier drops without ever looking at the line; any
; other key ends the door.
;   nasm -f bin -DCOMPUTE_MILLIONS=10 -o COMPUTE.COM compute_door.asm
        org     100h

%ifndef COMPUTE_MILLIONS
%define COMPUTE_MILLIONS 10
%endif

        mov     ah, 04h
        xor     bx, bx
        xor     dx, dx
        int     14h
        mov     si, COMPUTE_MILLIONS * 1000 / 50 ; 50,000 loops a round
.round:
        mov     cx, 50000
.loop:
        add     ax, bx
        xor     bx, ax
        loop    .loop
        dec     si
        jnz     .round
        mov     si, greeting
.send:
        lodsb
        or      al, al
        jz      .wait
        mov     ah, 01h
        xor     dx, dx
        int     14h
        jmp     .send
.wait:
        mov     ah, 02h
        xor     dx, dx
        int     14h
        cmp     al, 'm'
        jne     .end
.maintenance:
        add     ax, bx
        xor     bx, ax
        jmp     .maintenance
.end:
        mov     ax, 4C00h
        int     21h

greeting        db      'COMPUTE DOOR: FIRST SCREEN', 13, 10, 0
