# Motion script of the jellies (both kinds share the chips): entry 0 wobbles three times and
# rests; a call marks script work 0 at the first rest.
.chip 0x180020 0x190020
.entries idle
.pairs 0x80,0xbd 0x80,0xbd 0x80,0xbd 0x80,0xbd 0x80,0xbd 0x80,0xbd 0x80,0xbd 0x80,0xbd
idle:
    loop_set 3
wobble:
    motion_byte_a 0, 1
    wait_set 250
    wait
    motion_byte_a 0, 2
    wait_set 250
    wait
    loop_sub 1
    if 5, 3, 0, rest
    goto wobble
rest:
    call count
    wait_set 600
    wait
    goto idle
count:
    work_set self, 0, 1
    return
