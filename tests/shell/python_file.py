# Run as `hostsim python_file.py 7 --seed x`: the words after the file are its own, and a
# failure is the traceback with this file's name and lines.
import os
import sys

import hostcmds

print(os.path.basename(sys.argv[0]), sys.argv[1:], os.path.basename(__file__))
hostcmds.currentTime(int(sys.argv[1]))
print(hostcmds.currentTime(q=True))


def inner():
    raise ValueError("as asked")


if sys.argv[-1] == "fail":
    inner()
