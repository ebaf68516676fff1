#include "text/block_memory.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "listed_lines.h"
#include "text/line_block.h"
#include "text/line_breaks.h"
#include "text/page_warmer.h"
#include "text/text_buffer.h"

// While set, mmap fails as it does when the process is out of memory or address space. In these
// tests BlockMemory's slabs are what calls it; the sanitizers' allocators map memory their own way.
std::atomic<bool> refuse_maps = false;

extern "C" void* mmap(void* address, std::size_t length, int protection, int flags, int fd, off_t offset) {
  if (refuse_maps) {
    errno = ENOMEM;
    return MAP_FAILED;
  }
  return reinterpret_cast<void*>(syscall(SYS_mmap, address, length, protection, flags, fd, offset));
}

namespace text {
namespace {

constexpr std::size_t kPiece = BlockMemory::kPieceBytes;

// More pieces than two slabs hold, each filled with a byte of its own: none overlaps another, and
// once all are given back the slabs they took are gone again.
TEST(BlockMemory, PiecesDoNotOverlapAndEmptySlabsGoBack) {
  const std::size_t before = BlockMemory::SlabBytes();
  std::vector<char*> pieces;
  for (std::size_t i = 0; i < 300; ++i) {
    pieces.push_back(static_cast<char*>(BlockMemory::Take(kPiece)));
    std::memset(pieces.back(), static_cast<int>(i % 251), kPiece);
  }
  EXPECT_GT(BlockMemory::SlabBytes(), before + 2 * BlockMemory::kSlabBytes - 1);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const char expected = static_cast<char>(i % 251);
    ASSERT_EQ(pieces[i][0], expected) << i;
    ASSERT_EQ(pieces[i][kPiece - 1], expected) << i;
  }
  for (char* piece : pieces) BlockMemory::Give(piece, kPiece);
  EXPECT_EQ(BlockMemory::SlabBytes(), before);
}

// Slabs emptied while keeping stay mapped and serve the next pieces, without a new mapping even
// where the system maps no more; those left go back when asked. At most kMostKeptSlabs of a size
// are kept, and a slab emptied after keeping has ended goes back at once.
TEST(BlockMemory, SlabsEmptiedWhileKeepingServeTheNextPiecesWithinTheBound) {
  struct Case {
    std::size_t pooled;
    std::size_t slab;
    std::size_t slabs;  // filled, then emptied
  };
  const std::size_t small_pieces = BlockMemory::kSmallSlabBytes / BlockMemory::kObjectPieceBytes;
  for (const Case& c : {Case{kPiece, BlockMemory::kSlabBytes, 3},
                        Case{BlockMemory::kObjectPieceBytes, BlockMemory::kSmallSlabBytes, BlockMemory::kMostKeptSlabs + 2}}) {
    SCOPED_TRACE(c.pooled);
    const std::size_t pieces_per_slab = c.pooled == kPiece ? BlockMemory::kPiecesPerSlab : small_pieces;
    const std::size_t before = BlockMemory::SlabBytes();
    std::vector<void*> pieces;
    for (std::size_t i = 0; i < c.slabs * pieces_per_slab; ++i) pieces.push_back(BlockMemory::Take(c.pooled, c.pooled));
    const std::size_t mapped = BlockMemory::SlabBytes();
    ASSERT_EQ(mapped, before + c.slabs * c.slab);
    {
      const BlockMemory::KeepingEmptied keeping;
      for (void* piece : pieces) BlockMemory::Give(piece, c.pooled, c.pooled);
    }
    const std::size_t kept = std::min(c.slabs, BlockMemory::kMostKeptSlabs);
    EXPECT_EQ(BlockMemory::KeptBytes(), kept * c.slab);
    EXPECT_EQ(BlockMemory::SlabBytes(), before + kept * c.slab);

    refuse_maps = true;
    pieces.clear();
    for (std::size_t i = 0; i < kept * pieces_per_slab; ++i) pieces.push_back(BlockMemory::Take(c.pooled, c.pooled));
    refuse_maps = false;
    EXPECT_EQ(BlockMemory::KeptBytes(), 0u);
    EXPECT_EQ(BlockMemory::SlabBytes(), before + kept * c.slab);
    for (std::size_t i = 0; i < pieces.size(); ++i) std::memset(pieces[i], static_cast<int>(i % 251), c.pooled);
    for (std::size_t i = 0; i < pieces.size(); ++i) ASSERT_EQ(static_cast<char*>(pieces[i])[c.pooled - 1], static_cast<char>(i % 251)) << i;

    // Half given back while keeping, half after: the first half's slabs wait, the others go.
    const std::size_t half = pieces.size() / 2 / pieces_per_slab * pieces_per_slab;
    {
      const BlockMemory::KeepingEmptied keeping;
      for (std::size_t i = 0; i < half; ++i) BlockMemory::Give(pieces[i], c.pooled, c.pooled);
    }
    for (std::size_t i = half; i < pieces.size(); ++i) BlockMemory::Give(pieces[i], c.pooled, c.pooled);
    EXPECT_EQ(BlockMemory::KeptBytes(), half / pieces_per_slab * c.slab);
    BlockMemory::GiveBackKept();
    EXPECT_EQ(BlockMemory::KeptBytes(), 0u);
    EXPECT_EQ(BlockMemory::SlabBytes(), before);
  }
}

// A warmer that runs nothing itself: the test runs each job it was handed.
class ScriptedWarmer final : public PageWarmer {
 public:
  ScriptedWarmer() { jobs.reserve(64); }
  bool Warm(Job job, GiveBack back) noexcept override {
    if (!takes) {
      ++refused;
      return false;
    }
    jobs.push_back(job);
    give_back = back;
    return true;
  }
  void Run(std::size_t i, bool run = true) const { jobs[i](run); }

  bool takes = true;
  int refused = 0;
  std::vector<Job> jobs;
  GiveBack give_back = nullptr;
};

char* SlabOf(void* piece) {
  return reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(piece) & ~(BlockMemory::kSlabBytes - 1));
}

// Takes a slab's worth of pieces into `pieces`, and returns the slab of the last.
char* FillSlab(std::vector<void*>& pieces) {
  for (std::size_t i = 0; i < BlockMemory::kPiecesPerSlab; ++i) pieces.push_back(BlockMemory::Take(kPiece));
  return SlabOf(pieces.back());
}

// Every slab the listing maps itself counts as slow to come in, so that the warmer is asked.
constexpr std::chrono::microseconds kAlwaysSlow{0};

// Whether every page of the slab at `slab` is backed.
bool SlabIsIn(char* slab) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> in(BlockMemory::kSlabBytes / page);
  if (mincore(slab, BlockMemory::kSlabBytes, in.data()) != 0) return false;
  return std::all_of(in.begin(), in.end(), [](unsigned char flags) { return (flags & 1) != 0; });
}

// While warming ahead, the warmer's jobs map slabs and bring them in ahead of the listing, which
// fills them in the order they came, and its own new ones only while none waits. A job told it
// will not run maps nothing and is asked for again; one that runs once the listing has ended gives
// its slab back at once.
TEST(BlockMemory, TheWarmersJobsMapTheSlabsAheadOfTheListingThatFillsThem) {
  const std::size_t before = BlockMemory::SlabBytes();
  constexpr std::size_t kSlab = BlockMemory::kSlabBytes;
  ScriptedWarmer warmer;
  std::vector<void*> pieces;
  std::vector<char*> own;  // the slabs the listing mapped itself
  {
    const BlockMemory::WarmingAhead warming(warmer, kAlwaysSlow);
    own.push_back(FillSlab(pieces));
    EXPECT_EQ(warmer.jobs.size(), BlockMemory::kSlabsAhead);
    own.push_back(FillSlab(pieces));
    EXPECT_EQ(warmer.jobs.size(), BlockMemory::kSlabsAhead) << "asked again for jobs not yet run";
    EXPECT_EQ(BlockMemory::SlabBytes(), before + 2 * kSlab);

    warmer.Run(0);
    warmer.Run(1, false);
    EXPECT_EQ(BlockMemory::SlabBytes(), before + 3 * kSlab);
    warmer.Run(2);
    const char* ahead = FillSlab(pieces);
    EXPECT_EQ(std::count(own.begin(), own.end(), ahead), 0);
    EXPECT_TRUE(SlabIsIn(SlabOf(pieces.back())));
    EXPECT_EQ(warmer.jobs.size(), BlockMemory::kSlabsAhead + 2) << "one for the slab taken, one for the job not run";
    EXPECT_NE(FillSlab(pieces), ahead);
    FillSlab(pieces);
    EXPECT_EQ(BlockMemory::SlabBytes(), before + 5 * kSlab) << "its own while none waits";
  }
  const std::size_t during = BlockMemory::SlabBytes();
  for (std::size_t i = 3; i < warmer.jobs.size(); ++i) warmer.Run(i);
  EXPECT_EQ(BlockMemory::SlabBytes(), during) << "a job run after the listing keeps no slab";
  for (void* piece : pieces) std::memset(piece, 1, kPiece);
  for (void* piece : pieces) BlockMemory::Give(piece, kPiece);
  BlockMemory::GiveBackKept();
  EXPECT_EQ(BlockMemory::SlabBytes(), before);
}

// Where the warmer runs out of memory, the slabs waiting ahead go back; those being filled stay.
TEST(BlockMemory, TheSlabsWaitingAheadGoBackWhereTheWarmerRunsOutOfMemory) {
  const std::size_t before = BlockMemory::SlabBytes();
  ScriptedWarmer warmer;
  std::vector<char*> pieces;
  {
    const BlockMemory::WarmingAhead warming(warmer, kAlwaysSlow);
    pieces.push_back(static_cast<char*>(BlockMemory::Take(kPiece)));
    warmer.Run(0);
    warmer.Run(1);
    EXPECT_EQ(BlockMemory::SlabBytes(), before + 3 * BlockMemory::kSlabBytes);
    ASSERT_NE(warmer.give_back, nullptr);
    warmer.give_back();
    EXPECT_EQ(BlockMemory::SlabBytes(), before + BlockMemory::kSlabBytes);
    for (std::size_t i = 1; i < BlockMemory::kPiecesPerSlab; ++i) pieces.push_back(static_cast<char*>(BlockMemory::Take(kPiece)));
    for (char* piece : pieces) std::memset(piece, 1, kPiece);
    for (std::size_t i = 2; i < warmer.jobs.size(); ++i) warmer.Run(i, false);
  }
  for (char* piece : pieces) BlockMemory::Give(piece, kPiece);
  EXPECT_EQ(BlockMemory::SlabBytes(), before);
}

// Where the slabs the listing maps itself come in fast, the warmer is not asked; where it takes no
// job, nothing is mapped ahead. Either way the listing brings its own slabs in as it maps them.
TEST(BlockMemory, TheListingMapsItsOwnSlabsWhereTheyComeInFastOrNoJobIsTaken) {
  struct Case {
    const char* what;
    bool takes;
    std::chrono::microseconds slow;
    int refused;
  };
  for (const Case& c : {Case{"fast", true, std::chrono::hours(1), 0}, Case{"no job taken", false, {}, 2}}) {
    SCOPED_TRACE(c.what);
    const std::size_t before = BlockMemory::SlabBytes();
    ScriptedWarmer warmer;
    warmer.takes = c.takes;
    std::vector<void*> pieces;
    {
      const BlockMemory::WarmingAhead warming(warmer, c.slow);
      for (std::size_t i = 0; i < 2 * BlockMemory::kPiecesPerSlab; ++i) pieces.push_back(BlockMemory::Take(kPiece));
    }
    EXPECT_TRUE(warmer.jobs.empty());
    EXPECT_EQ(warmer.refused, c.refused);
    EXPECT_EQ(BlockMemory::SlabBytes(), before + 2 * BlockMemory::kSlabBytes);
    EXPECT_TRUE(SlabIsIn(SlabOf(pieces.front())));
    EXPECT_TRUE(SlabIsIn(SlabOf(pieces.back())));
    for (void* piece : pieces) BlockMemory::Give(piece, kPiece);
    EXPECT_EQ(BlockMemory::SlabBytes(), before);
  }
}

// Times each slab's bring-in as scripted, one duration a slab in the order they are brought in: a
// bring-in reads the clock as it starts and as it ends.
struct ScriptedClock {
  static inline std::vector<std::chrono::microseconds> bring_ins;
  static inline std::size_t reads = 0;
  static std::chrono::steady_clock::time_point Now() noexcept {
    const std::size_t read = reads++;
    const std::size_t slab = read / 2;
    const bool ends = read % 2 == 1;
    return std::chrono::steady_clock::time_point{} +
           (ends && slab < bring_ins.size() ? bring_ins[slab] : std::chrono::microseconds{0});
  }
};

// The last slab brought in, by the listing or by a job, tells whether the next ones are asked of the
// warmer: after a slow one of the listing's own, jobs are asked; where the slabs they bring in come
// in fast, no more are, and the listing maps its own again once those waiting are taken.
TEST(BlockMemory, TheLastSlabBroughtInTellsWhetherTheWarmerIsAsked) {
  using std::chrono::microseconds;
  constexpr microseconds kSlow{2000}, kFast{10};
  struct Case {
    const char* what;
    microseconds jobs_take;
    std::size_t asked_after_one_taken;
  };
  for (const Case& c : {Case{"jobs' slabs slow", kSlow, BlockMemory::kSlabsAhead + 1},
                        Case{"jobs' slabs fast", kFast, BlockMemory::kSlabsAhead}}) {
    SCOPED_TRACE(c.what);
    ScriptedClock::reads = 0;
    ScriptedClock::bring_ins = {kSlow};
    ScriptedClock::bring_ins.insert(ScriptedClock::bring_ins.end(), BlockMemory::kSlabsAhead, c.jobs_take);
    ScriptedClock::bring_ins.push_back(kFast);  // the listing's own, once none waits
    const std::size_t before = BlockMemory::SlabBytes();
    ScriptedWarmer warmer;
    std::vector<void*> pieces;
    {
      const BlockMemory::WarmingAhead warming(warmer, microseconds{1000}, &ScriptedClock::Now);
      FillSlab(pieces);
      ASSERT_EQ(warmer.jobs.size(), BlockMemory::kSlabsAhead) << "asked after the listing's own slow slab";
      for (std::size_t i = 0; i < BlockMemory::kSlabsAhead; ++i) warmer.Run(i);
      FillSlab(pieces);
      EXPECT_EQ(warmer.jobs.size(), c.asked_after_one_taken);
      for (std::size_t i = 1; i < BlockMemory::kSlabsAhead; ++i) FillSlab(pieces);
      const std::size_t asked = warmer.jobs.size();
      FillSlab(pieces);
      if (c.jobs_take == kFast) {
        EXPECT_EQ(warmer.jobs.size(), asked) << "the listing's own slab came in fast";
        EXPECT_EQ(BlockMemory::SlabBytes(), before + (BlockMemory::kSlabsAhead + 2) * BlockMemory::kSlabBytes);
      }
      for (std::size_t i = BlockMemory::kSlabsAhead; i < warmer.jobs.size(); ++i) warmer.Run(i, false);
    }
    for (void* piece : pieces) BlockMemory::Give(piece, kPiece);
    BlockMemory::GiveBackKept();
    EXPECT_EQ(BlockMemory::SlabBytes(), before);
  }
}

// Under a limit on address space or data, kept slabs would count against it while the listing that
// is to take them needs room: none is kept, and none is mapped ahead. The limit is set in a child,
// far above what even the sanitizers' shadow memory reserves.
TEST(BlockMemory, UnderALimitOnAddressSpaceOrDataNoSlabIsKept) {
  for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const rlimit limit{std::size_t{100} << 40, RLIM_INFINITY};
      if (setrlimit(resource, &limit) != 0) _exit(2);
      std::vector<void*> pieces;
      for (std::size_t i = 0; i < BlockMemory::kPiecesPerSlab; ++i) pieces.push_back(BlockMemory::Take(kPiece, kPiece));
      {
        const BlockMemory::KeepingEmptied keeping;
        for (void* piece : pieces) BlockMemory::Give(piece, kPiece, kPiece);
      }
      if (BlockMemory::KeptBytes() != 0) _exit(1);
      ScriptedWarmer warmer;
      const BlockMemory::WarmingAhead warming(warmer, kAlwaysSlow);
      for (std::size_t i = 0; i < 2 * BlockMemory::kPiecesPerSlab; ++i) pieces.push_back(BlockMemory::Take(kPiece, kPiece));
      _exit(warmer.jobs.empty() && warmer.refused == 0 ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "resource " << resource << ", status " << status;
  }
}

TEST(BlockMemory, APieceGivenBackIsTakenAgainWhileItsSlabHoldsOthers) {
  void* kept = BlockMemory::Take(kPiece);
  void* given = BlockMemory::Take(kPiece);
  BlockMemory::Give(given, kPiece);
  void* again = BlockMemory::Take(kPiece);
  EXPECT_EQ(again, given);
  BlockMemory::Give(again, kPiece);
  BlockMemory::Give(kept, kPiece);
}

// Each pooled size has slabs of its own, and the same size asked for under another comes from malloc.
TEST(BlockMemory, EachPooledSizeHasSlabsOfItsOwn) {
  for (const std::size_t pooled : {BlockMemory::kEndsPieceBytes, BlockMemory::kObjectPieceBytes}) {
    SCOPED_TRACE(pooled);
    const std::size_t before = BlockMemory::SlabBytes();
    void* other = BlockMemory::Take(pooled);
    EXPECT_EQ(BlockMemory::SlabBytes(), before);
    std::vector<char*> pieces;
    for (char mark = 1; mark <= 3; ++mark) {
      pieces.push_back(static_cast<char*>(BlockMemory::Take(pooled, pooled)));
      std::memset(pieces.back(), mark, pooled);
    }
    EXPECT_EQ(BlockMemory::SlabBytes(), before + BlockMemory::kSmallSlabBytes);
    for (std::size_t i = 0; i < pieces.size(); ++i) EXPECT_EQ(pieces[i][pooled - 1], static_cast<char>(i + 1));
    for (char* piece : pieces) BlockMemory::Give(piece, pooled, pooled);
    BlockMemory::Give(other, pooled);
    EXPECT_EQ(BlockMemory::SlabBytes(), before);
  }
}

TEST(BlockMemory, OtherSizesComeFromMalloc) {
  const std::size_t before = BlockMemory::SlabBytes();
  std::vector<std::size_t> sizes{1, kPiece / 2, kPiece - 1, kPiece + 1, 4 * kPiece};
  std::vector<void*> taken;
  for (const std::size_t size : sizes) {
    taken.push_back(BlockMemory::Take(size));
    std::memset(taken.back(), 1, size);
  }
  EXPECT_EQ(BlockMemory::SlabBytes(), before);
  for (std::size_t i = 0; i < sizes.size(); ++i) BlockMemory::Give(taken[i], sizes[i]);
}

// A long listing's adds fill blocks in slabs, which go back when the text is cleared, and so does
// the same list set whole; a short one, and the same lines set as one text, take none. Short lines
// fill a block past the line ends that a piece holds, longer ones do not.
TEST(BlockMemory, ALongListingsBlocksAreInSlabsAndOthersAreNot) {
  for (const std::size_t padding : {std::size_t{0}, std::size_t{40}}) {
    SCOPED_TRACE(padding);
    const std::size_t before = BlockMemory::SlabBytes();
    TextBuffer buffer;
    std::string joined;
    for (int i = 0; i < 300000; ++i) {
      const std::string line =
          "/tree/folder-" + std::to_string(i % 97) + "/file-" + std::to_string(i) + std::string(padding, 'p') + ".dat";
      buffer.Add(line);
      joined.append(line).append("\r\n");
      if (i == 1000) {
        EXPECT_EQ(BlockMemory::SlabBytes(), before) << "a short listing";
      }
    }
    EXPECT_GE(BlockMemory::SlabBytes(), before + 2 * BlockMemory::kSlabBytes);
    // Edits across the listing's blocks split, join and remove blocks held in slabs.
    const std::size_t middle = buffer.lines().ToFlat({150000, 3});
    ASSERT_TRUE(buffer.Replace(middle, buffer.lines().ToFlat({160000, 0}), Fragment::FromText("typed\nhere")));
    ASSERT_TRUE(buffer.Replace(5, 5, Fragment::FromText(std::string(3 * LineBlock::kFullLines, '\n'))));
    EXPECT_EQ(buffer.lines().Line(150000 + 3 * LineBlock::kFullLines), "/tr" + std::string("typed"));
    buffer.Clear();
    EXPECT_EQ(BlockMemory::SlabBytes(), before);
    buffer.SetText(joined);
    EXPECT_EQ(BlockMemory::SlabBytes(), before);

    ListedLines listed;
    for (int i = 0; i < 1000; ++i) listed.lines.push_back("/tree/file-" + std::to_string(i) + ".dat");
    buffer.SetLines(listed);
    EXPECT_EQ(BlockMemory::SlabBytes(), before) << "a short list";
    listed.lines.clear();
    ForEachLine(joined, [&listed](std::string_view line, bool broken) {
      if (broken) listed.lines.emplace_back(line);
      return true;
    });
    buffer.SetLines(listed);
    EXPECT_GE(BlockMemory::SlabBytes(), before + BlockMemory::kSlabBytes);
    buffer.Clear();
    EXPECT_EQ(BlockMemory::SlabBytes(), before);
  }
}

// A long listing's add, or a long list set whole, that needs a slab the system will not map fails
// and leaves whole lines: the add changes nothing, the list keeps the lines copied before it. The
// text takes further adds and edits once memory is back.
TEST(BlockMemory, AFillThatCannotMapASlabLeavesWholeLines) {
  const auto line = [](std::size_t i) { return "/tree/folder-" + std::to_string(i % 97) + "/file-" + std::to_string(i); };
  for (const bool whole : {false, true}) {
    SCOPED_TRACE(whole ? "a list set whole" : "a listing's adds");
    TextBuffer buffer;
    std::vector<std::string> lines;  // those the text must start with
    std::size_t kept = 0;            // how many of them it holds whole
    if (whole) {
      ListedLines listed;
      for (std::size_t i = 0; i < 300000; ++i) listed.lines.push_back(line(i));
      lines = listed.lines;
      // A slab of block objects is mapped already, so that the block's bytes are what fails.
      void* object = BlockMemory::Take(BlockMemory::kObjectPieceBytes, BlockMemory::kObjectPieceBytes);
      refuse_maps = true;
      EXPECT_THROW(buffer.SetLines(listed), std::bad_alloc);
      refuse_maps = false;
      BlockMemory::Give(object, BlockMemory::kObjectPieceBytes, BlockMemory::kObjectPieceBytes);
      kept = buffer.lines().LineCount();
      ASSERT_GT(kept, 1u);
      ASSERT_LT(kept, lines.size());
    } else {
      const std::size_t before = BlockMemory::SlabBytes();
      while (BlockMemory::SlabBytes() == before) buffer.Add(lines.emplace_back(line(lines.size())));
      refuse_maps = true;
      bool failed = false;
      for (std::size_t i = 0; i < 1'000'000 && !failed; ++i) {
        try {
          buffer.Add(line(lines.size()));
          lines.push_back(line(lines.size()));
        } catch (const std::bad_alloc&) {
          failed = true;
        }
      }
      refuse_maps = false;
      ASSERT_TRUE(failed) << "no add needed a new slab";
      kept = lines.size();
      ASSERT_EQ(buffer.lines().LineCount(), kept + 1);
      EXPECT_EQ(buffer.lines().LastLine(), "");
    }
    for (const std::size_t at : {std::size_t{0}, kept / 2, kept - 2, kept - 1})
      EXPECT_EQ(buffer.lines().Line(at), lines[at]) << at;
    buffer.Add("after");
    ASSERT_TRUE(buffer.Replace(buffer.Size(), buffer.Size(), Fragment::FromText("typed")));
    EXPECT_EQ(buffer.lines().Line(kept), "after");
    EXPECT_EQ(buffer.lines().LastLine(), "typed");
    EXPECT_EQ(buffer.lines().Units(), buffer.Size());
  }
}

}  // namespace
}  // namespace text
