# Motion script of リーネ (kt4tool battle-asm; the syntax is in tools/battle_script_asm.h).
# Entry 0 stands idle: the first motion byte steps between two poses every 450 ms; entry 4
# lies down.
.chip 0x180002 0x190002
.entries idle, -, -, -, down
.pairs 0x80,0xbd 0x80,0xbd 0x80,0xbd 0x80,0xbd 0x80,0xbd 0x80,0xbd 0x80,0xbd 0x80,0xbd
idle:
    motion_byte_a 0, 1
    wait_set 450
    wait
    motion_byte_a 0, 2
    wait_set 450
    wait
    goto idle
down:
    thread_stop self, 0
    motion_byte_a 0, 9
    end_thread
