/*
 * Builds the page side of the console in a fixed order: bridge, interfaces, main window. The
 * interfaces learn of the window only once it has been created, so page calls before that find
 * none.
 */
#include "console/pages/pages.h"

#include <type_traits>

#include "console/pages/main_window.h"
#include "console/pages/page_interfaces.h"
#include "console/pages/web_bridge.h"

namespace tovik {
namespace {

class pages_t final : public console_pages_t {
 public:
  explicit pages_t(console_context_t& context) : m_context(context) {}
  ~pages_t() override {
    // Detached before the window is released, so a page call during its destruction finds no
    // window. The pointer is null when start never got past the bridge.
    if (m_interfaces) m_interfaces->set_main_window({});
    m_main.reset();
  }

  bool start(const main_window_services_t& services, std::string& error) override {
    if (!create_page_bridge(m_context).init()) {
      error = "the page bridge cannot be made";
      return false;
    }
    m_interfaces = register_page_interfaces(m_context);
    m_main = std::make_shared<CMainWnd>(m_context, services);
    if (!m_main->Create(services.console_rect(), "about:blank")) {
      m_main.reset();
      error = "the main window cannot be made";
      return false;
    }
    m_interfaces->set_main_window(m_main);
    m_main->ShowMain();
    return true;
  }

 private:
  console_context_t& m_context;
  std::shared_ptr<page_interfaces_t> m_interfaces;
  std::shared_ptr<CMainWnd> m_main;
};

}  // namespace
}  // namespace tovik

// The module's entry point (k_console_pages_entry).
extern "C" __attribute__((visibility("default"))) tovik::console_pages_t* tovik_make_console_pages(
    tovik::console_context_t& context) {
  return new tovik::pages_t(context);
}
// The entry point is reached by name at run time, where a wrong signature would go unnoticed, so
// its type is checked here.
static_assert(std::is_same_v<decltype(&tovik_make_console_pages), tovik::make_console_pages_fn>,
              "the entry point has the type the console calls it by");
