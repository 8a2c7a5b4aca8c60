# The shared item script (block 21): one entry that ends at once.
.entries none
none:
    end_thread
