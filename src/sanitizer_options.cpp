/*
 * Linked into every program of the sanitized build (VODU_SANITIZE) only:
 * the service, and the test programs that start it, report with the same
 * options whether run by ctest or by hand. ASAN_OPTIONS and UBSAN_OPTIONS
 * in the environment still override single options.
 *
 * Any report ends the process with status 86, apart from the service's own
 * statuses. Leaks are checked when a process exits normally: the test
 * programs, and the listener when it stops or a start-up step fails. A
 * worker ends with _exit and is not leak-checked; its whole heap goes with
 * it a moment after the message, while every access it makes is still
 * checked.
 */

extern "C" const char *
__asan_default_options(void)
{
	return "detect_leaks=1:detect_stack_use_after_return=1:"
	    "check_initialization_order=1:strict_init_order=1:"
	    "strict_string_checks=1:halt_on_error=1:exitcode=86";
}

extern "C" const char *
__ubsan_default_options(void)
{
	return "print_stacktrace=1:halt_on_error=1:exitcode=86";
}
