# The program under gdb for record_exit.sh: run; on a fatal signal every thread's backtrace, then
# the status a shell would report (128 + the signal).
set pagination off
set confirm off
set print thread-events off
set startup-with-shell off
handle SIGPIPE SIGUSR1 SIGUSR2 SIGXFSZ SIGCHLD SIGTERM SIGINT SIGHUP nostop noprint pass
run
python
import gdb
code = gdb.convenience_variable("_exitcode")
if code is not None:
    gdb.execute("quit %d" % int(code))
sig = gdb.convenience_variable("_siginfo")
signo = int(sig["si_signo"]) if sig is not None else 6
gdb.write("the program stopped on signal %d; its threads:\n" % signo, gdb.STDERR)
gdb.execute("info threads")
gdb.execute("thread apply all bt 40")
gdb.execute("kill")
gdb.execute("quit %d" % (128 + signo))
end
