#pragma once

#include <string>

#include "listing/line_list.h"
#include "listing/search_log.h"
#include "ui/t_form.h"
#include "ui/t_object.h"
#include "ui_form1.h"

// The main window: a folder in Edit1, three buttons that list the files below it into Memo1 by
// three methods, each replacing what the last one left there.
class TForm1 : public TForm, public Ui::TForm1 {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* parent = nullptr);

  void Button1Click(TObject* Sender);
  void Button2Click(TObject* Sender);
  void Button3Click(TObject* Sender);

  // The listings over the file system. The walks append to Memo1; each returns what its searches
  // could not read.
  listing::SearchLog GetSearchAllFile3(std::string Path);
  listing::SearchLog GetSearchAllFile2(std::string Path);
  // The collector's names as a list, one name a line whatever bytes it holds.
  listing::SearchLog GetAllFileName(std::string Path, bool WithPath, bool Recurse, const std::string& Mask,
                                    listing::TStringList& Names);
};

// The main form, while the application holds it.
extern TForm1* Form1;
