#include "gui/veltro_app.h"

int main(int argc, char** argv) {
    return veltro::gui::RunVeltro(argc, argv);
}
