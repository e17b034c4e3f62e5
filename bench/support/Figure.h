#pragma once

// The runs of one benchmark figure, given as the median, the best and the
// spread, so that one run of a benchmark shows whether a difference is noise.

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace bench
{
	class Figure
	{
	public:
		void add(double value) { _values.push_back(value); }
		void measure(int runs, const std::function<double()>& run)
		{
			for (int i = 0; i < runs; ++i) {
				add(run());
			}
		}

		[[nodiscard]] double quantile(double q) const
		{
			auto sorted = _values;
			std::sort(sorted.begin(), sorted.end());
			const double at = q * static_cast<double>(sorted.size() - 1);
			const auto below = static_cast<std::size_t>(at);
			const auto above = std::min(below + 1, sorted.size() - 1);
			return sorted[below] + (sorted[above] - sorted[below]) * (at - static_cast<double>(below));
		}
		[[nodiscard]] double median() const { return quantile(0.5); }
		[[nodiscard]] double best() const { return quantile(0.0); }

		// "median M, best B, middle half Q1-Q3, all B-W (N runs)"
		[[nodiscard]] std::string summary(const char* unit, int decimals) const
		{
			char text[200];
			std::snprintf(text, sizeof(text), "median %.*f%s, best %.*f, middle half %.*f-%.*f, all %.*f-%.*f (%zu runs)",
				decimals, median(), unit, decimals, best(), decimals, quantile(0.25), decimals, quantile(0.75),
				decimals, best(), decimals, quantile(1.0), _values.size());
			return text;
		}

	private:
		std::vector<double> _values;
	};
}
