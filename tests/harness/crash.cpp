// Dereferences null. The test that runs it expects a failing exit: a crash under
// Wine must not pass for a success, or a crashing test run would look green.
int main()
{
	volatile int* volatile nothing = nullptr;
	return *nothing;
}
