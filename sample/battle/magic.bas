# The shared magic script (block 19). The sample battle has no arts or crafts yet: its one
# entry ends at once.
.entries none
none:
    end_thread
