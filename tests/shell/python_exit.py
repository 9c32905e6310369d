# Run by python_exit_statuses.py as `hostsim python_exit.py CASE [VALUE]`: each way a Python
# file asks to end.
import sys

case = sys.argv[1]
if case == "number":
    sys.exit(int(sys.argv[2]))
if case == "text":
    sys.exit("stopped: " + sys.argv[2])
if case == "quit-in-try":
    try:
        quit()
    finally:
        print("the finally block ran")
if case == "raise":
    raise SystemExit(4)
if case == "thread":
    import threading
    import time

    def later():
        time.sleep(0.5)
        with open(sys.argv[2], "w") as out:
            out.write("written by the thread")

    threading.Thread(target=later).start()
    sys.exit(0)
print("not reached")
