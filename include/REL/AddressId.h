#pragma once

#include <cstdint>

namespace REL
{
	/// An address library identifier: made on the spot from a constant, resolved
	/// and used at once. No resolved address is kept anywhere, so a consumer always
	/// sees the running game's layout.
	class AddressId
	{
	public:
		constexpr explicit AddressId(std::uint64_t id) noexcept :
			_id(id)
		{}

		/// \brief The identifier's absolute address in the running game: the process
		/// image's base plus the identifier's offset. The first call in the process loads
		/// the address library; an identifier it lacks ends the process.
		[[nodiscard]] std::uint64_t resolve() const;

		[[nodiscard]] constexpr std::uint64_t id() const noexcept { return _id; }

	private:
		std::uint64_t _id;
	};
}
