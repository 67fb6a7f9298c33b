#pragma once

#include <memory>

#include "platform/shims/shell/shell.h"

// The application's root view controller: the shell's page controller, whose launch view it
// makes fully opaque once its view is loaded.
class MainViewController : public norvaso::shell::WebViewController {
  public:
    void viewDidLoad() override;
};

// Puts a MainViewController into the shell's root slot before the shell's own launch runs, so
// the shell builds its window around it.
class AppDelegate : public norvaso::shell::ApplicationDelegate {
  public:
    bool didFinishLaunchingWithOptions(norvaso::shell::Shell& shell, const Json::Value& launchOptions) override;
};
