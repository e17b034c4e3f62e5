/* The Windows half of tools/wine/run: runs the program its command line names
 * and ends with that program's exit code as Windows has it.
 *
 * Wine ends a program's Unix process with SIGKILL when it has not exited half a
 * second after its last thread ended: its Unix tail (the C library's exit, the
 * libraries' destructors) is slow on a loaded machine now and then, and the
 * shell then reads 137, not the code the program ended with. The code the
 * program ended with is the one Windows keeps, which this reads; and this ends
 * itself through TerminateProcess, whose Unix exit is immediate, so that its own
 * code cannot be lost the same way.
 *
 * The program runs in a job that ends it when this ends (a test runner that
 * kills this on a timeout ends the program too); its own children leave the job
 * silently, as they would under no job at all. */
#include <windows.h>
#include <stdio.h>

/* The command line after this program's own name, parsed as Windows parses the
 * first word of a command line: a quoted name ends at the next quote. */
static wchar_t *after_own_name(wchar_t *line)
{
	if (*line == L'"') {
		++line;
		while (*line && *line != L'"') {
			++line;
		}
		if (*line) {
			++line;
		}
	} else {
		while (*line && *line != L' ' && *line != L'\t') {
			++line;
		}
	}
	while (*line == L' ' || *line == L'\t') {
		++line;
	}
	return line;
}

int wmain(void)
{
	wchar_t *command = after_own_name(GetCommandLineW());
	if (!*command) {
		fputs("usage: run.exe PROGRAM [ARGUMENT...]\n", stderr);
		fflush(stderr);
		TerminateProcess(GetCurrentProcess(), 2);
	}
	HANDLE job = CreateJobObjectW(NULL, NULL);
	JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = { 0 };
	limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK;
	if (job && !SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits))) {
		CloseHandle(job);
		job = NULL;
	}

	STARTUPINFOW startup = { 0 };
	startup.cb = sizeof(startup);
	startup.dwFlags = STARTF_USESTDHANDLES;
	startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
	startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
	startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
	PROCESS_INFORMATION process = { 0 };
	/* Under load Wine fails a start now and then with this one error; it is the
	 * start that failed, not the program, so only it is tried again. */
	BOOL started = FALSE;
	for (int attempt = 0; attempt < 20; ++attempt) {
		started = CreateProcessW(NULL, command, NULL, NULL, TRUE, CREATE_SUSPENDED, NULL, NULL, &startup, &process);
		if (started || GetLastError() != ERROR_INTERNAL_ERROR) {
			break;
		}
		Sleep(50 * (attempt + 1));
	}
	if (!started) {
		fwprintf(stderr, L"tools/wine/run: cannot start %ls (error %lu)\n", command, GetLastError());
		fflush(stderr);
		TerminateProcess(GetCurrentProcess(), 127);
	}
	if (job && !AssignProcessToJobObject(job, process.hProcess)) {
		CloseHandle(job);
		job = NULL;
	}
	ResumeThread(process.hThread);
	CloseHandle(process.hThread);
	WaitForSingleObject(process.hProcess, INFINITE);
	DWORD code = 1;
	if (!GetExitCodeProcess(process.hProcess, &code)) {
		fwprintf(stderr, L"tools/wine/run: no exit code for %ls (error %lu)\n", command, GetLastError());
	} else if (code > 255) {
		/* A status rather than a code of the program's own (an exception, a start
		 * that failed): the shell would see only its last byte, or 1. */
		fwprintf(stderr, L"tools/wine/run: %ls ended with status 0x%08lx\n", command, code);
	}
	fflush(stdout);
	fflush(stderr);
	TerminateProcess(GetCurrentProcess(), code);
	return (int)code;
}
