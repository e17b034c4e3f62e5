#pragma once

namespace standin
{
	/// \brief From here on, an exception that no frame takes (a fault in the plugin's
	/// start-up or callbacks, or a game exception nothing catches) is printed as
	/// "crash:" lines before the process ends as it did: the code, the faulting place
	/// and each return address of the faulting thread as MODULE+0xOFFSET (the form
	/// tools/symbolize reads), and the identity of each module named. Exceptions a
	/// frame takes, and the stand-in runtime's own C++ exceptions (std::terminate
	/// ends those), print nothing.
	void ReportCrashes();
}
