// Measures the memo's text buffer at the size of a listing: adding its lines and replacing all from
// its joined text, each against appending the same bytes to one std::string; single edits at the
// start, the middle and the end; position conversions; and the heap the buffer holds afterwards.
//
// Usage: bench_text FOLDER     (the folder's files are listed first, as Pellund lists them)
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "heap_in_use.h"
#include "listing/line_list.h"
#include "listing/memo_walks.h"
#include "listing/posix_folder_search.h"
#include "text/text_buffer.h"

namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsOf(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

// Keeps the optimiser from dropping work whose result is not otherwise used.
volatile std::size_t sink;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_text FOLDER\n");
    return 2;
  }
  listing::TStringList listed;
  {
    listing::PosixFolderSearch search;
    listing::GetSearchAllFile2(search, listed, argv[1]);
  }
  std::vector<std::string_view> lines;
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < listed.Count(); ++i) {
    lines.push_back(listed[i]);
    bytes += lines.back().size();
  }
  const std::string joined = listed.Text();
  constexpr int kRounds = 5;

  // Adding every line, and replacing all from the joined text, against one std::string.
  std::vector<double> append, add, set, memory;
  for (int round = 0; round < kRounds; ++round) {
    append.push_back(MillisecondsOf([&] {
      std::string one;
      for (const std::string_view line : lines) one.append(line);
      sink = one.size();
    }));
    const std::size_t heap = HeapInUse();
    auto buffer = std::make_unique<text::TextBuffer>();
    add.push_back(MillisecondsOf([&] {
      for (const std::string_view line : lines) buffer->Add(line);
    }));
    memory.push_back(static_cast<double>(HeapInUse() - heap));
    buffer->Clear();
    set.push_back(MillisecondsOf([&] { buffer->SetText(joined); }));
  }
  const double memory_limit = 1.3 * static_cast<double>(bytes + 8 * lines.size());

  // Single edits on the full buffer, each timed alone, round the start, the middle and the end.
  text::TextBuffer buffer;
  for (const std::string_view line : lines) buffer.Add(line);
  const text::LineStore& store = buffer.lines();
  const std::size_t middle_line = store.LineCount() / 2;
  const std::vector<std::size_t> places{3, store.ToFlat({middle_line, 3}), store.ToFlat({store.LineCount() - 2, 3})};
  struct Edit {
    const char* name;
    std::vector<double> us;
  };
  std::vector<Edit> edits{{"insert 2 bytes", {}}, {"erase 2 bytes", {}}, {"split a line", {}},
                          {"join two lines", {}}, {"undo", {}},          {"redo", {}}};
  auto time_us = [](const std::function<void()>& work) { return MillisecondsOf(work) * 1000; };
  for (int round = 0; round < 200; ++round) {
    for (const std::size_t at : places) {
      edits[0].us.push_back(time_us([&] { buffer.Replace(at, at, text::Fragment{"ab", {}}); }));
      edits[1].us.push_back(time_us([&] { buffer.Replace(at, at + 2, {}); }));
      edits[2].us.push_back(time_us([&] { buffer.Replace(at, at, text::Fragment{"", {0}}); }));
      edits[3].us.push_back(time_us([&] { buffer.Replace(at, at + 1, {}); }));
      edits[4].us.push_back(time_us([&] { buffer.Undo(); }));
      edits[5].us.push_back(time_us([&] { buffer.Redo(); }));
    }
  }
  if (buffer.Text() != joined) {
    std::fprintf(stderr, "bench_text: the edits did not leave the text as it was\n");
    return 1;
  }

  // Conversions at random places, averaged over many.
  std::mt19937_64 random(7);
  constexpr int kQueries = 200000;
  std::vector<std::size_t> flats(kQueries);
  for (std::size_t& flat : flats) flat = std::uniform_int_distribution<std::size_t>(0, store.Size())(random);
  struct Conversion {
    const char* name;
    std::function<std::size_t(std::size_t)> convert;
  };
  const std::vector<Conversion> conversions{
      {"flat -> line, byte", [&](std::size_t flat) { return store.ToPosition(flat).byte; }},
      {"line, byte -> flat", [&](std::size_t flat) { return store.ToFlat({flat % store.LineCount(), 0}); }},
      {"bytes -> UTF-16", [&](std::size_t flat) { return store.ToUnits(flat); }},
      {"UTF-16 -> bytes", [&](std::size_t flat) { return store.FromUnits(flat); }},
  };

  std::printf("bench_text: %zu lines, %zu bytes\n", lines.size(), bytes);
  std::printf("%-36s %10s %10s %8s %8s\n", "operation", "median", "baseline", "ratio", "limit");
  const double base = Median(append);
  std::printf("%-36s %8.1fms %8.1fms %8.2f %8.2f  %s\n", "add every line", Median(add), base, Median(add) / base, 1.5,
              Median(add) / base <= 1.5 ? "met" : "MISSED");
  std::printf("%-36s %8.1fms %8.1fms %8.2f %8.2f  %s\n", "replace all from the joined text", Median(set), base,
              Median(set) / base, 2.0, Median(set) / base <= 2.0 ? "met" : "MISSED");
  for (const Edit& edit : edits) {
    const double us = Median(edit.us);
    const double worst = *std::max_element(edit.us.begin(), edit.us.end());
    std::printf("%-36s %8.2fus %7.1fus* %8s %6.0fus  %s\n", edit.name, us, worst, "", 50.0, us <= 50 ? "met" : "MISSED");
  }
  for (const Conversion& conversion : conversions) {
    std::size_t total = 0;
    const double ms = MillisecondsOf([&] {
      for (const std::size_t flat : flats) total += conversion.convert(flat);
    });
    sink = total;
    const double us = ms * 1000 / kQueries;
    std::printf("%-36s %8.3fus %10s %8s %6.0fus  %s\n", conversion.name, us, "", "", 2.0, us <= 2 ? "met" : "MISSED");
  }
  const double held = Median(memory);
  std::printf("%-36s %8.1fMB %8.1fMB %8.2f %8.2f  %s\n", "heap after adding every line", held / 1e6,
              memory_limit / 1.3 / 1e6, held / (memory_limit / 1.3), 1.3, held <= memory_limit ? "met" : "MISSED");
  std::printf("(* the slowest single edit; the baseline of memory is the lines' bytes + 8 bytes a line)\n");
  return 0;
}
