#include "ui/form1.h"

#include <string>
#include <utility>

#include "listing/closing_line.h"
#include "listing/file_name_collector.h"
#include "listing/memo_walks.h"
#include "listing/posix_folder_search.h"

TForm1* Form1 = nullptr;

TForm1::TForm1(QWidget* parent) : TForm(parent) {
  setupUi(this);
  SetOuterBounds(QRect(192, 107, 696, 480));
  Button1->OnClick = [this](TObject* Sender) { Button1Click(Sender); };
  Button2->OnClick = [this](TObject* Sender) { Button2Click(Sender); };
  Button3->OnClick = [this](TObject* Sender) { Button3Click(Sender); };
}

void TForm1::Button1Click(TObject* /*Sender*/) {
  Memo1->Lines->Clear();
  const std::string folder = Edit1->Text();
  const listing::SearchLog log = GetSearchAllFile3(folder);
  Memo1->Lines->Add(*listing::ClosingLine(log, folder, true));
}

void TForm1::Button2Click(TObject* /*Sender*/) {
  Memo1->Lines->Clear();
  const std::string folder = Edit1->Text();
  const listing::SearchLog log = GetSearchAllFile2(folder);
  Memo1->Lines->Add(*listing::ClosingLine(log, folder, true));
}

void TForm1::Button3Click(TObject* /*Sender*/) {
  const std::string folder = Edit1->Text();
  // The names as a list, not as their joined text: a name holding a line break stays one line, as
  // on the other buttons, and cannot pass for another name or for the closing line.
  listing::TStringList names;
  const listing::SearchLog log = GetAllFileName(folder, true, true, "*.*", names);
  if (const auto closing = listing::ClosingLine(log, folder, false)) names.Add(*closing);
  Memo1->Lines->Assign(std::move(names));
}

listing::SearchLog TForm1::GetSearchAllFile3(std::string Path) {
  listing::PosixFolderSearch search;
  const listing::UpdatingLines updating(*Memo1->Lines);  // one change for the memo, not one a line
  listing::GetSearchAllFile3(search, *Memo1->Lines, std::move(Path));
  return search.log();
}

listing::SearchLog TForm1::GetSearchAllFile2(std::string Path) {
  listing::PosixFolderSearch search;
  const listing::UpdatingLines updating(*Memo1->Lines);  // one change for the memo, not one a line
  listing::GetSearchAllFile2(search, *Memo1->Lines, std::move(Path));
  return search.log();
}

listing::SearchLog TForm1::GetAllFileName(std::string Path, bool WithPath, bool Recurse, const std::string& Mask,
                                          listing::TStringList& Names) {
  listing::PosixFolderSearch search;
  listing::GetAllFileName(search, std::move(Path), WithPath, Recurse, Mask, Names);
  return search.log();
}
