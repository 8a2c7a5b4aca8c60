# Motion script of ガレス (kt4tool battle-asm; the syntax is in tools/battle_script_asm.h).
# Entry 0 stands idle: the first motion byte steps between two poses every 500 ms; entry 4
# lies down.
.chip 0x180004 0x190004
.entries idle, -, -, -, down
.pairs 0x80,0xbd 0x80,0xbd 0x80,0xbd 0x80,0xbd 0x80,0xbd 0x80,0xbd 0x80,0xbd 0x80,0xbd
idle:
    motion_byte_a 0, 1
    wait_set 500
    wait
    motion_byte_a 0, 2
    wait_set 500
    wait
    goto idle
down:
    thread_stop self, 0
    motion_byte_a 0, 9
    end_thread
