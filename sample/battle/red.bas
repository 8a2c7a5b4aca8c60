# Motion script of the red jelly: the green one's wobble, and a model (the sample character
# model, archive 54). Entry 0 wobbles three times and
# rests; a call marks script work 0 at the first rest.
.chip 0x180020 0x190020
.model smpchr.x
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
