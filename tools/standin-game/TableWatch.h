#pragma once

#include <windows.h>

#include "Options.h"

namespace standin
{
	/// \brief Watches how the plugin builds its shared offset table, as the options
	/// ask: with --pause-table-at it stops the plugin's first write into the memory
	/// page of a table it builds that holds that row, until the test's event is
	/// set; with --pause-after-unlock the plugin's thread sleeps right after each
	/// mutex it releases, as a thread the system preempts there; with
	/// --show-table-lock it prints each named mutex the plugin makes; with
	/// --deny-addrlib-lookup the plugin's look at whether a versionlib file is there
	/// fails with access denied. Does nothing without any of them.
	void WatchOffsetTable(HMODULE plugin, const Options& options);
}
