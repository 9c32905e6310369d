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
if case == "pool-and-atexit":
    import atexit
    import concurrent.futures

    atexit.register(print, "the atexit handler ran")
    pool = concurrent.futures.ThreadPoolExecutor(2)  # kept: its idle workers end at the exit
    print(pool.submit(sum, [40, 2]).result())
    sys.exit(0)
if case == "sleeping-thread":
    import threading
    import time

    def sleeper():
        while threading.main_thread().is_alive():  # until the host waits for this thread
            time.sleep(0.01)
        print("the host waits for the thread", flush=True)
        time.sleep(600)

    threading.Thread(target=sleeper).start()
    sys.exit(0)
print("not reached")
