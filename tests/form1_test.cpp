#include "ui/form1.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QGuiApplication>
#include <QTest>

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "failing_allocations.h"
#include "listing/folder_node.h"
#include "text/line_block.h"
#include "message_box_catcher.h"
#include "qt_printers.h"
#include "temp_tree.h"
#include "ui/file_name_text.h"
#include "ui/t_application.h"

namespace {

using listing::testing::AsUnprivilegedUser;
using listing::testing::FailingAllocations;
using listing::testing::OnThreads;
using listing::testing::Find;
using listing::testing::FindFiles;
using listing::testing::TempTree;

// What the memo shows for these lines, each closed by a break.
QString Shown(const std::vector<std::string>& lines) {
  QString text;
  for (const std::string& line : lines) text += FileNameText(line) + u'\n';
  return text;
}

std::vector<std::string> operator+(std::vector<std::string> lines, const std::vector<std::string>& more) {
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

// The files directly in `folder`, in the order its listing gives them.
std::vector<std::string> FilesIn(const std::string& folder) {
  return Find(folder, {"-mindepth", "1", "-maxdepth", "1", "!", "-type", "d"});
}

class Form1Test : public ::testing::Test {
 protected:
  Form1Test() : form_(std::make_unique<TForm1>()), form(*form_) {
    form.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
    QCoreApplication::processEvents();  // the form fits itself to its frame once shown
  }

  // Types the folder into the edit and clicks the button, as the user does.
  void Click(TButton* button, const std::string& folder) {
    form.Edit1->clear();
    QTest::keyClicks(form.Edit1, FileNameText(folder));
    QTest::mouseClick(button, Qt::LeftButton);
  }

  std::vector<TButton*> Buttons() const { return {form.Button1, form.Button2, form.Button3}; }

  std::unique_ptr<TForm1> form_;
  TForm1& form;
};

struct ControlRow {
  const char* name;
  const char* class_name;
  QRect bounds;
  QString text;
};

TEST_F(Form1Test, HasTheTableLayoutAndStartState) {
  EXPECT_EQ(form.windowTitle(), "Form1");
  EXPECT_EQ(form.frameGeometry(), QRect(192, 107, 696, 480));  // the offscreen platform draws no frame
  EXPECT_EQ(form.font().family(), "MS Sans Serif");
  EXPECT_EQ(form.font().pointSize(), 8);

  const std::vector<ControlRow> table{
      {"Button1", "TButton", QRect(80, 80, 107, 25), "Vorlask"},
      {"Edit1", "TEdit", QRect(112, 120, 401, 21), "C:\\Documents and Settings\\Administrator"},
      {"Memo1", "TMemo", QRect(112, 176, 441, 89), "Memo1"},
      {"Button2", "TButton", QRect(232, 80, 75, 25), "Pellund"},
      {"Button3", "TButton", QRect(352, 80, 75, 25), "Quiraset"},
  };
  const std::vector<QWidget*> fields{form.Button1, form.Edit1, form.Memo1, form.Button2, form.Button3};
  for (std::size_t i = 0; i < table.size(); ++i) {
    const ControlRow& row = table[i];
    SCOPED_TRACE(row.name);
    QWidget* control = form.findChild<QWidget*>(row.name);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control, fields[i]);
    EXPECT_EQ(control->parentWidget(), &form);
    EXPECT_STREQ(control->metaObject()->className(), row.class_name);
    EXPECT_EQ(control->geometry(), row.bounds);
    EXPECT_EQ(control->property(row.class_name == std::string("TMemo") ? "plainText" : "text").toString(), row.text);
  }
  EXPECT_EQ(form.Memo1->Lines->Count(), 1u);
  EXPECT_EQ(form.Edit1->Text(), "C:\\Documents and Settings\\Administrator");
}

TEST_F(Form1Test, TabGoesThroughTheControlsInTableOrder) {
  QApplication::setActiveWindow(&form);
  form.Button1->setFocus();
  const std::vector<QWidget*> order{form.Edit1, form.Memo1, form.Button2, form.Button3, form.Button1};
  for (QWidget* next : order) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
  }
}

TEST_F(Form1Test, WalkButtonsListEveryFileAndSuccessTheSameEachTime) {
  TempTree tree;
  tree.File("top.txt");
  tree.File("with space/inner file");
  tree.File("gr\xc3\xbc\xc3\x9f/deep/er/leaf");
  tree.File(".hidden/inside");
  tree.Folder("empty");
  tree.Link("link", "top.txt");
  const QString expected = Shown(FindFiles(tree.root()) + std::vector<std::string>{"success"});
  for (TButton* button : {form.Button1, form.Button2}) {
    SCOPED_TRACE(button->text().toStdString());
    for (int round = 0; round < 2; ++round) {
      Click(button, tree.root());
      EXPECT_EQ(form.Memo1->toPlainText(), expected);
    }
  }
}

TEST_F(Form1Test, CollectorButtonListsEachFoldersFilesFirstAndEntersNoHiddenFolder) {
  TempTree tree;
  for (const char* file : {"a", ".dotfile", "z z", "sub/b", "sub/c", "sub/deeper/d", ".hidden/never"}) tree.File(file);
  const std::vector<std::string> expected =
      FilesIn(tree.root()) + FilesIn(tree.Path("sub")) + FilesIn(tree.Path("sub/deeper"));
  for (int round = 0; round < 2; ++round) {
    Click(form.Button3, tree.root());
    EXPECT_EQ(form.Memo1->toPlainText(), Shown(expected));
  }
  EXPECT_EQ(form.Memo1->Lines->Count(), 6u);
}

// Names that hold a line break, or a character that breaks a row or turns the text around, are
// one line each on every button, shown with those bytes as escapes; none passes for a closing line.
TEST_F(Form1Test, ANameWithABreakIsOneLineOnEveryButton) {
  const struct {
    std::string name;
    QString shown;
  } names[] = {
      {"x\nsuccess", "x\\x0Asuccess"},
      {"carriage\rreturn", "carriage\\x0Dreturn"},
      {"y\r\nincomplete: 1 folders could not be read; first \"x\": Permission denied",
       "y\\x0D\\x0Aincomplete: 1 folders could not be read; first \"x\": Permission denied"},
      {"line\xe2\x80\xa8separator", "line\\xE2\\x80\\xA8separator"},
      {"paragraph\xe2\x80\xa9separator", "paragraph\\xE2\\x80\\xA9separator"},
      {"rlo\xe2\x80\xaetxt.exe", "rlo\\xE2\\x80\\xAEtxt.exe"},
  };
  TempTree tree;
  std::map<std::string, QString> shown;
  for (const auto& n : names) {
    tree.File(n.name);
    shown[tree.Path(n.name)] = FileNameText(tree.root()) + "/" + n.shown;
  }
  auto expected = [&](const std::vector<std::string>& paths, bool success) {
    QString text;
    for (const std::string& path : paths) text += shown.at(path) + u'\n';
    return success ? text + "success\n" : text;
  };
  for (TButton* button : Buttons()) {
    SCOPED_TRACE(button->text().toStdString());
    const bool walk = button != form.Button3;
    Click(button, tree.root());
    EXPECT_EQ(form.Memo1->Lines->Count(), std::size(names) + (walk ? 1 : 0));
    EXPECT_EQ(form.Memo1->toPlainText(), expected(walk ? FindFiles(tree.root()) : FilesIn(tree.root()), walk));
  }
}

// Far deeper than a listing that called itself a level at a time could go on the window's stack.
TEST_F(Form1Test, EveryButtonListsAChainOf100000Folders) {
  TempTree tree(listing::testing::ManyFoldersParent());
  const std::vector<std::string> files = tree.Chain(100'000, 25'000);
  const std::vector<std::string> found = FindFiles(tree.root());
  for (TButton* button : Buttons()) {
    SCOPED_TRACE(button->text().toStdString());
    Click(button, tree.root());
    EXPECT_EQ(form.Memo1->toPlainText(), button == form.Button3 ? Shown(files) : Shown(found + std::vector<std::string>{"success"}));
  }
}

TEST_F(Form1Test, AFolderThatCannotBeOpenedIsTheOnlyLine) {
  TempTree tree;
  tree.File("plain");
  struct Case {
    std::string folder;
    const char* reason;
  };
  for (const Case& c : {Case{tree.Path("missing"), "No such file or directory"}, Case{tree.Path("plain"), "Not a directory"}}) {
    for (TButton* button : Buttons()) {
      SCOPED_TRACE(c.folder + " " + button->text().toStdString());
      Click(button, c.folder);
      EXPECT_EQ(form.Memo1->toPlainText(), Shown({"cannot open folder \"" + c.folder + "\": " + c.reason}));
    }
  }
}

TEST_F(Form1Test, ABlankFolderForTheCollectorLeavesTheMemoEmpty) {
  for (const char* blank : {"", "   "}) {
    Click(form.Button3, blank);
    EXPECT_EQ(form.Memo1->toPlainText(), "");
  }
}

TEST_F(Form1Test, AnUnreadableSubfolderIsReportedAfterEverythingElse) {
  TempTree tree;
  tree.File("a");
  tree.File("locked/secret");
  tree.File("open/b");
  ASSERT_EQ(chmod(tree.root().c_str(), 0755), 0);
  ASSERT_EQ(chmod(tree.Path("locked").c_str(), 0), 0);
  const std::string incomplete =
      "incomplete: 1 folder could not be read; first \"" + tree.Path("locked") + "\": Permission denied";
  std::vector<std::string> readable = FindFiles(tree.root());
  std::erase(readable, tree.Path("locked/secret"));
  const std::vector<std::string> collected = FilesIn(tree.root()) + FilesIn(tree.Path("open"));
  {
    const AsUnprivilegedUser user;
    Click(form.Button2, tree.root());
    EXPECT_EQ(form.Memo1->toPlainText(), Shown(readable + std::vector<std::string>{incomplete}));
    Click(form.Button3, tree.root());
    EXPECT_EQ(form.Memo1->toPlainText(), Shown(collected + std::vector<std::string>{incomplete}));
  }
  chmod(tree.Path("locked").c_str(), 0755);
}

TEST_F(Form1Test, AFullMemoRaisesTheCapacityErrorAndTheWindowGoesOn) {
  TempTree tree;
  for (const char* file : {"one", "two", "three"}) tree.File(file);
  const std::vector<std::string> lines = FindFiles(tree.root());
  // Room for the first line and part of the second.
  form.Memo1->SetCapacity(lines[0].size() + 1 + lines[1].size());
  for (TButton* button : Buttons()) {
    SCOPED_TRACE(button->text().toStdString());
    MessageBoxCatcher box;
    Click(button, tree.root());
    EXPECT_EQ(box.text(), "Text exceeds memo capacity");
    EXPECT_EQ(form.Memo1->Lines->Count(), 1u);
  }
  form.Memo1->SetCapacity(1 << 20);
  Click(form.Button2, tree.root());
  EXPECT_EQ(form.Memo1->toPlainText(), Shown(lines + std::vector<std::string>{"success"}));
}

// The subfolder that the folder lists first.
std::string ListedFirst(const std::string& folder) {
  const std::vector<std::string> subfolders = Find(folder, {"-mindepth", "1", "-maxdepth", "1", "-type", "d"});
  return subfolders.front().substr(folder.size() + 1);
}

// While the button's handler runs, the allocations of `size` bytes (or of `or_size`) on the
// window's thread fail from the nth on (or the nth alone): those of one kind of the listing's,
// which the window's own code does not make.
void FailWithin(TButton* button, std::size_t nth, std::size_t size, bool from_then_on = true, std::size_t or_size = 0) {
  button->OnClick = [click = button->OnClick, nth, size, from_then_on, or_size](TObject* Sender) {
    const FailingAllocations failing(nth, OnThreads::kThisOne, from_then_on, size, or_size);
    click(Sender);
  };
}

// Memory running out in a listing ends it with a closing line that says so, below the lines it
// listed, and no message box; the next listing lists everything again.
TEST_F(Form1Test, AListingThatRunsOutOfMemorySaysSoInItsClosingLine) {
  TempTree tree;
  for (int i = 0; i < 400; ++i) tree.File("f/a-file-with-a-name-long-enough-to-fill-blocks-" + std::to_string(i));
  for (const char* folder : {"a", "b", "c", "d"}) tree.File(std::string(folder) + "/file");
  const std::vector<std::string> files = FindFiles(tree.root());
  // The names here are plain text, shown as they are.
  const auto shown_lines = [&] {
    std::vector<std::string> lines;
    for (const QString& line : form.Memo1->toPlainText().split(u'\n', Qt::SkipEmptyParts)) lines.push_back(line.toStdString());
    return lines;
  };
  // The collector's list of names takes its second block, of 32 KiB, when the first, of 16 KiB, is
  // full, and for want of that one tries 16 KiB again: both fail from the second on.
  FailWithin(form.Button3, 2, std::size_t{16} << 10, true, std::size_t{32} << 10);
  {
    MessageBoxCatcher box;
    Click(form.Button3, tree.root());
    EXPECT_EQ(box.text(), "");
  }
  std::vector<std::string> lines = shown_lines();
  ASSERT_GT(lines.size(), 2u);
  EXPECT_EQ(lines.back(), "incomplete: stopped early: Cannot allocate memory");
  lines.pop_back();
  EXPECT_LT(lines.size(), files.size());
  for (const std::string& line : lines) EXPECT_NE(std::find(files.begin(), files.end(), line), files.end()) << line;

  // A walk's folder whose node finds no memory is one that could not be read; the walk goes on.
  // The tree is too small for the search to start threads: the walk makes every node.
  FailWithin(form.Button2, 2, sizeof(listing::FolderNode) + 2 * sizeof(void*));
  {
    MessageBoxCatcher box;
    Click(form.Button2, tree.root());
    EXPECT_EQ(box.text(), "");
  }
  lines = shown_lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "incomplete: 5 folders could not be read; first \"" + tree.Path(ListedFirst(tree.root())) +
                             "\": Cannot allocate memory");
  EXPECT_EQ(lines.size(), 1u);

  Click(form.Button1, tree.root());
  EXPECT_EQ(form.Memo1->toPlainText(), Shown(files + std::vector<std::string>{"success"}));
}

// The memo's blocks, which the folder search and the collector's list do not make.
constexpr std::size_t kMemoBlock = sizeof(text::LineBlock);

// The memo's taking Quiraset's names may find no memory before it has let go of the last listing:
// the closing line then stands alone, not under that listing's lines, which it would pass for.
TEST_F(Form1Test, QuirasetsClosingLineAfterAFailedTakeStandsAlone) {
  TempTree before, tree;
  for (int i = 0; i < 3; ++i) before.File("before-" + std::to_string(i));
  for (int i = 0; i < 3; ++i) tree.File("now-" + std::to_string(i));
  Click(form.Button3, before.root());
  ASSERT_EQ(form.Memo1->toPlainText(), Shown(FindFiles(before.root())));
  FailWithin(form.Button3, 1, kMemoBlock, false);
  MessageBoxCatcher box;
  Click(form.Button3, tree.root());
  EXPECT_EQ(box.text(), "");
  EXPECT_EQ(form.Memo1->toPlainText(), Shown({"incomplete: stopped early: Cannot allocate memory"}));
}

// Where clearing the memo finds no memory, before a listing starts, the click says so in the
// message box, and the memo still holds the last listing whole, to be read and cleared later.
TEST_F(Form1Test, AClearThatFindsNoMemoryLeavesTheMemoWhole) {
  TempTree tree;
  for (int i = 0; i < 3; ++i) tree.File("file-" + std::to_string(i));
  const QString listed = Shown(FindFiles(tree.root()) + std::vector<std::string>{"success"});
  Click(form.Button2, tree.root());
  ASSERT_EQ(form.Memo1->toPlainText(), listed);
  const auto click = form.Button2->OnClick;
  FailWithin(form.Button2, 1, kMemoBlock);
  {
    MessageBoxCatcher box;
    Click(form.Button2, tree.root());
    EXPECT_EQ(box.text(), "Cannot allocate memory");
  }
  EXPECT_EQ(form.Memo1->toPlainText(), listed);
  form.Button2->OnClick = click;
  Click(form.Button2, tree.root());
  EXPECT_EQ(form.Memo1->toPlainText(), listed);
}

TEST_F(Form1Test, AnErrorFromAHandlerIsShownAndTheWindowGoesOn) {
  auto* failing = new TButton(&form);
  Qt::CursorShape cursor_inside = Qt::ArrowCursor;
  failing->OnClick = [&](TObject* Sender) {
    EXPECT_EQ(Sender, failing);
    cursor_inside = QGuiApplication::overrideCursor()->shape();
    throw std::runtime_error("the handler failed");
  };
  failing->show();
  MessageBoxCatcher box;
  QTest::mouseClick(failing, Qt::LeftButton);
  EXPECT_EQ(box.text(), "the handler failed");
  EXPECT_EQ(cursor_inside, Qt::WaitCursor);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  // Memory running out is told in the system's words.
  failing->OnClick = [](TObject*) { throw std::bad_alloc(); };
  MessageBoxCatcher out_of_memory;
  QTest::mouseClick(failing, Qt::LeftButton);
  EXPECT_EQ(out_of_memory.text(), "Cannot allocate memory");

  TempTree tree;
  tree.File("after");
  Click(form.Button1, tree.root());
  EXPECT_EQ(form.Memo1->toPlainText(), Shown({tree.Path("after"), "success"}));
}

}  // namespace
