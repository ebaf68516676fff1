#include "ui/form1.h"

#include <cerrno>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "listing/closing_line.h"
#include "listing/file_name_collector.h"
#include "listing/memo_walks.h"
#include "listing/posix_folder_search.h"
#include "text/block_memory.h"

TForm1* Form1 = nullptr;

namespace {

// Address space held through a listing and given back before its closing line is written, so that
// the line finds room in the memo where the listing ran out of it. Never touched, it takes no
// memory of the system's.
class ClosingReserve {
 public:
  void Release() { bytes_.reset(); }

 private:
  static constexpr std::size_t kBytes = std::size_t{4} << 20;
  std::unique_ptr<char[]> bytes_{new (std::nothrow) char[kBytes]};
};

// Makes the folder search and lists with it, its threads bringing in the memo's fresh pages ahead
// of the adds that write them, where a listing adds to the memo line by line. A search that cannot
// even be made, for want of memory, ends the listing as one that ran out of memory does; once
// made, it holds its own.
template <typename ListFn>
listing::SearchLog WithSearch(ListFn&& list) {
  std::optional<listing::PosixFolderSearch> search;
  try {
    search.emplace();
  } catch (const std::bad_alloc&) {
    listing::SearchLog log;
    log.RecordStopped(ENOMEM);
    return log;
  }
  {
    // Ends before the search does, whose threads bring the pages in.
    const text::BlockMemory::WarmingAhead warming(*search);
    list(*search);
  }
  return search->TakeLog();
}

}  // namespace

TForm1::TForm1(QWidget* parent) : TForm(parent) {
  setupUi(this);
  SetOuterBounds(QRect(192, 107, 696, 480));
  Button1->OnClick = [this](TObject* Sender) { Button1Click(Sender); };
  Button2->OnClick = [this](TObject* Sender) { Button2Click(Sender); };
  Button3->OnClick = [this](TObject* Sender) { Button3Click(Sender); };
}

void TForm1::Button1Click(TObject* /*Sender*/) {
  ClosingReserve reserve;
  Memo1->Lines->Clear();
  const std::string folder = Edit1->Text();
  const listing::SearchLog log = GetSearchAllFile3(folder);
  reserve.Release();
  Memo1->Lines->Add(*listing::ClosingLine(log, folder, true));
}

void TForm1::Button2Click(TObject* /*Sender*/) {
  ClosingReserve reserve;
  Memo1->Lines->Clear();
  const std::string folder = Edit1->Text();
  const listing::SearchLog log = GetSearchAllFile2(folder);
  reserve.Release();
  Memo1->Lines->Add(*listing::ClosingLine(log, folder, true));
}

void TForm1::Button3Click(TObject* /*Sender*/) {
  const std::string folder = Edit1->Text();
  // The names as a list, not as their joined text: a name holding a line break stays one line, as
  // on the other buttons, and cannot pass for another name or for the closing line.
  ClosingReserve reserve;
  listing::TStringList names;
  listing::SearchLog log = GetAllFileName(folder, true, true, "*.*", names);
  reserve.Release();
  bool cleared = false;
  try {
    if (const auto closing = listing::ClosingLine(log, folder, false)) names.Add(*closing);
    // The last listing goes first, so that whatever the names find no room for, the memo holds
    // none of its lines, which a closing line below them would pass for part of this listing.
    Memo1->Lines->Clear();
    cleared = true;
    Memo1->Lines->Assign(std::move(names));
  } catch (const std::bad_alloc&) {
    // The memo keeps the names it took; the closing line says where they end, in the room that
    // their list gave back.
    log.RecordStopped(ENOMEM);
    names.Clear();
    if (!cleared) Memo1->Lines->Clear();
    Memo1->Lines->Add(*listing::ClosingLine(log, folder, false));
  }
}

listing::SearchLog TForm1::GetSearchAllFile3(std::string Path) {
  const listing::UpdatingLines updating(*Memo1->Lines);  // one change for the memo, not one a line
  // The search is gone before the memo takes the change in, with all the memory it holds.
  return WithSearch([&](listing::PosixFolderSearch& search) { listing::GetSearchAllFile3(search, *Memo1->Lines, std::move(Path)); });
}

listing::SearchLog TForm1::GetSearchAllFile2(std::string Path) {
  const listing::UpdatingLines updating(*Memo1->Lines);  // one change for the memo, not one a line
  // The search is gone before the memo takes the change in, with all the memory it holds.
  return WithSearch([&](listing::PosixFolderSearch& search) { listing::GetSearchAllFile2(search, *Memo1->Lines, std::move(Path)); });
}

listing::SearchLog TForm1::GetAllFileName(std::string Path, bool WithPath, bool Recurse, const std::string& Mask,
                                          listing::TStringList& Names) {
  return WithSearch([&](listing::PosixFolderSearch& search) {
    listing::GetAllFileName(search, std::move(Path), WithPath, Recurse, Mask, Names);
  });
}
