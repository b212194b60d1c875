#pragma once

// The application entry: creates the Qt application and the library window.
namespace PavorinApp {
int run(int argc, char* argv[]);
}
