#include "ui/form1.h"
#include "ui/t_application.h"

int main(int argc, char** argv) {
  TApplication app(argc, argv);
  app.CreateForm(Form1);
  return app.Run();
}
