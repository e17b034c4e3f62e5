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
 * silently, as they would under no job at all.
 *
 * Wine's start of a process dies now and then on a loaded machine before any of
 * the program runs, with exit code 1 and, its error lines hidden, no word; for a
 * program this starts, that is CreateProcessW's error 1359. So this marks, in
 * the record tools/wine/run names, that it has begun and the code it ends with:
 * a run whose record stays empty never started the program, and a run whose
 * record holds no end was ended by Wine, not by this. */
#include <windows.h>
#include <stdarg.h>
#include <stdio.h>

/* Says a line on standard error in UTF-8, as the Unix side reads it: the C
 * runtime's wide output goes through the ANSI code page, which writes an é in
 * a clone's folder as one byte no UTF-8 reader takes and ends the line at the
 * first letter the code page lacks (a Cyrillic or Chinese one). */
static void say(const wchar_t *format, ...)
{
	static wchar_t wide[40000];
	static char narrow[sizeof(wide) / sizeof(wide[0]) * 3];
	va_list values;
	va_start(values, format);
	int length = _vsnwprintf(wide, sizeof(wide) / sizeof(wide[0]) - 1, format, values);
	va_end(values);
	if (length < 0) {
		length = (int)(sizeof(wide) / sizeof(wide[0]) - 1);
	}
	wide[length] = L'\0';
	int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, length, narrow, (int)sizeof(narrow), NULL, NULL);
	DWORD written = 0;
	fflush(stderr);
	WriteFile(GetStdHandle(STD_ERROR_HANDLE), narrow, (DWORD)(bytes > 0 ? bytes : 0), &written, NULL);
}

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

/* Ends this with the code, first written to the record where there is one. */
static void __attribute__((noreturn)) end_with(HANDLE record, DWORD code)
{
	fflush(stdout);
	fflush(stderr);
	if (record != INVALID_HANDLE_VALUE) {
		char line[32];
		DWORD written = 0;
		int length = snprintf(line, sizeof(line), "ended %lu\n", code);
		WriteFile(record, line, (DWORD)length, &written, NULL);
	}
	TerminateProcess(GetCurrentProcess(), code);
	ExitProcess(code);
}

/* What this ends with when it fails itself, after it has begun: never 1, which
 * is what Wine's own failed start ends with. */
enum { LAUNCHER_FAILED = 125, CANNOT_START = 127 };

/* The record named by QLK_RUN_RECORD (a Windows path), marked as begun; none
 * when it is not named. The program does not inherit the name. */
static HANDLE open_record(void)
{
	static wchar_t path[32768];
	DWORD length = GetEnvironmentVariableW(L"QLK_RUN_RECORD", path, sizeof(path) / sizeof(path[0]));
	if (!length) {
		return INVALID_HANDLE_VALUE;
	}
	SetEnvironmentVariableW(L"QLK_RUN_RECORD", NULL);
	HANDLE record = INVALID_HANDLE_VALUE;
	DWORD written = 0;
	if (length < sizeof(path) / sizeof(path[0])) {
		record = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
	}
	if (record == INVALID_HANDLE_VALUE || !WriteFile(record, "begun\n", 6, &written, NULL) || written != 6) {
		say(L"tools/wine/run: cannot write the run's record %ls (error %lu)\n", path, GetLastError());
		end_with(INVALID_HANDLE_VALUE, LAUNCHER_FAILED);
	}
	return record;
}

int wmain(void)
{
	HANDLE record = open_record();
	wchar_t *command = after_own_name(GetCommandLineW());
	if (!*command) {
		fputs("usage: run.exe PROGRAM [ARGUMENT...]\n", stderr);
		end_with(record, 2);
	}
	/* Without the job the program still runs and its code still comes through;
	 * only a runner's kill of this no longer reaches it, so that is no failure. */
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
	/* Under load Wine's start of the program dies now and then before the
	 * program runs (above), and this is the one error that says so: it is the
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
		say(L"tools/wine/run: cannot start %ls (error %lu)\n", command, GetLastError());
		end_with(record, CANNOT_START);
	}
	if (job && !AssignProcessToJobObject(job, process.hProcess)) {
		CloseHandle(job);
		job = NULL;
	}
	if (ResumeThread(process.hThread) == (DWORD)-1) {
		say(L"tools/wine/run: cannot resume %ls after its start (error %lu)\n", command, GetLastError());
		TerminateProcess(process.hProcess, LAUNCHER_FAILED);
		end_with(record, LAUNCHER_FAILED);
	}
	CloseHandle(process.hThread);
	if (WaitForSingleObject(process.hProcess, INFINITE) != WAIT_OBJECT_0) {
		say(L"tools/wine/run: cannot wait for %ls to end (error %lu)\n", command, GetLastError());
		TerminateProcess(process.hProcess, LAUNCHER_FAILED);
		end_with(record, LAUNCHER_FAILED);
	}
	DWORD code = 0;
	if (!GetExitCodeProcess(process.hProcess, &code)) {
		say(L"tools/wine/run: no exit code for %ls (error %lu)\n", command, GetLastError());
		end_with(record, LAUNCHER_FAILED);
	}
	if (code > 255) {
		/* A status rather than a code of the program's own (an exception, a start
		 * that failed): the shell would see only its last byte, or 1. */
		say(L"tools/wine/run: %ls ended with status 0x%08lx\n", command, code);
	}
	end_with(record, code);
}
