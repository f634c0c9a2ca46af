// The web engine (WebKitGTK, and JavaScriptCore and libsoup under it) is loaded when the program
// first uses it, not when the process starts. Linked the usual way, its hundred-odd libraries and
// their relocations cost the dynamic linker about as long as the rest of the start together, all
// before the tray icon can show; loaded here, that cost comes after the icon is in its tray, when
// the framework makes its first web view.
//
// Each engine function the framework calls is defined here as a small trampoline with the
// engine's own name: it jumps through a slot that holds the engine's function, and while the slot
// is empty it first loads the engine and fills every slot. The trampolines pass every argument
// register and the stack on untouched, so each works for any signature. A call of an engine
// function missing from the list below fails to link (undefined reference): add its name there.
#include <dlfcn.h>
#include <glib.h>

#include <mutex>

#ifndef QUIVO_WEB_ENGINE_LIBRARY
#error "QUIVO_WEB_ENGINE_LIBRARY must name the web engine's library"
#endif

#if !defined(__x86_64__) || !defined(__ELF__)
#error "the web engine's trampolines are written for x86-64 ELF"
#endif

// Every engine function the framework calls.
#define QUIVO_WEB_ENGINE_FUNCTIONS(X)                                       \
  X(jsc_context_clear_exception)                                            \
  X(jsc_context_get_exception)                                              \
  X(jsc_context_get_type)                                                   \
  X(jsc_value_get_context)                                                  \
  X(jsc_value_is_object)                                                    \
  X(jsc_value_is_string)                                                    \
  X(jsc_value_is_undefined)                                                 \
  X(jsc_value_new_from_json)                                                \
  X(jsc_value_object_get_property)                                          \
  X(jsc_value_to_json)                                                      \
  X(jsc_value_to_string)                                                    \
  X(soup_message_headers_append)                                            \
  X(soup_message_headers_new)                                               \
  X(webkit_navigation_action_get_request)                                   \
  X(webkit_navigation_policy_decision_get_navigation_action)                \
  X(webkit_navigation_policy_decision_get_type)                             \
  X(webkit_policy_decision_ignore)                                          \
  X(webkit_policy_decision_use)                                             \
  X(webkit_script_message_reply_ref)                                        \
  X(webkit_script_message_reply_return_error_message)                       \
  X(webkit_script_message_reply_return_value)                               \
  X(webkit_script_message_reply_unref)                                      \
  X(webkit_security_manager_register_uri_scheme_as_cors_enabled)            \
  X(webkit_security_manager_register_uri_scheme_as_secure)                  \
  X(webkit_settings_set_enable_developer_extras)                            \
  X(webkit_settings_set_hardware_acceleration_policy)                       \
  X(webkit_settings_set_javascript_can_open_windows_automatically)          \
  X(webkit_uri_request_get_uri)                                             \
  X(webkit_uri_scheme_request_finish_with_response)                         \
  X(webkit_uri_scheme_request_get_path)                                     \
  X(webkit_uri_scheme_request_get_uri)                                      \
  X(webkit_uri_scheme_response_new)                                         \
  X(webkit_uri_scheme_response_set_content_type)                            \
  X(webkit_uri_scheme_response_set_http_headers)                            \
  X(webkit_uri_scheme_response_set_status)                                  \
  X(webkit_user_content_manager_add_script)                                 \
  X(webkit_user_content_manager_new)                                        \
  X(webkit_user_content_manager_register_script_message_handler_with_reply) \
  X(webkit_user_content_manager_unregister_script_message_handler)          \
  X(webkit_user_script_new)                                                 \
  X(webkit_user_script_unref)                                               \
  X(webkit_web_context_get_security_manager)                                \
  X(webkit_web_context_new_with_website_data_manager)                       \
  X(webkit_web_context_register_uri_scheme)                                 \
  X(webkit_web_context_set_cache_model)                                     \
  X(webkit_web_view_call_async_javascript_function)                         \
  X(webkit_web_view_call_async_javascript_function_finish)                  \
  X(webkit_web_view_evaluate_javascript)                                    \
  X(webkit_web_view_get_settings)                                           \
  X(webkit_web_view_get_type)                                               \
  X(webkit_web_view_get_uri)                                                \
  X(webkit_web_view_load_uri)                                               \
  X(webkit_web_view_reload)                                                 \
  X(webkit_web_view_set_background_color)                                   \
  X(webkit_web_view_terminate_web_process)                                  \
  X(webkit_website_data_manager_new)                                        \
  X(webkit_website_data_manager_new_ephemeral)

#define QUIVO_DECLARE_SLOT(name) \
  extern "C" __attribute__((visibility("hidden"))) void* quivo_web_slot_##name;
QUIVO_WEB_ENGINE_FUNCTIONS(QUIVO_DECLARE_SLOT)
#undef QUIVO_DECLARE_SLOT

#define QUIVO_DEFINE_SLOT(name) void* quivo_web_slot_##name = nullptr;
QUIVO_WEB_ENGINE_FUNCTIONS(QUIVO_DEFINE_SLOT)
#undef QUIVO_DEFINE_SLOT

namespace {

struct Entry {
  const char* name;
  void** slot;
};

#define QUIVO_ENTRY(name) Entry{#name, &quivo_web_slot_##name},
constexpr Entry kEntries[] = {QUIVO_WEB_ENGINE_FUNCTIONS(QUIVO_ENTRY)};
#undef QUIVO_ENTRY

void load_engine() {
  // Loaded for good, and global like a library linked at build time.
  void* engine = dlopen(QUIVO_WEB_ENGINE_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
  if (!engine) g_error("Cannot load the web engine: %s", dlerror());
  for (const Entry& entry : kEntries) {
    void* function = dlsym(engine, entry.name);
    if (!function) g_error("The web engine has no function %s", entry.name);
    __atomic_store_n(entry.slot, function, __ATOMIC_RELEASE);
  }
}

}  // namespace

// Called by the trampolines with the slot of the function called; returns the function.
extern "C" __attribute__((visibility("hidden"), used)) void* quivo_web_resolve(void** slot) {
  static std::once_flag once;
  std::call_once(once, load_engine);
  return __atomic_load_n(slot, __ATOMIC_ACQUIRE);
}

// The common path of an empty slot (its address in r11): keeps the argument registers (integer,
// vector, and rax, the vector count of a variadic call), asks quivo_web_resolve for the function
// and jumps to it with the caller's stack as it was. On entry the stack is 8 off 16-byte
// alignment (the caller's return address): 7 pushes and 128 bytes align it for the call.
asm(R"(
    .pushsection .text
    .p2align 4
    .type quivo_web_resolve_entry, @function
quivo_web_resolve_entry:
    pushq %rdi
    pushq %rsi
    pushq %rdx
    pushq %rcx
    pushq %r8
    pushq %r9
    pushq %rax
    subq $128, %rsp
    movdqu %xmm0, 0(%rsp)
    movdqu %xmm1, 16(%rsp)
    movdqu %xmm2, 32(%rsp)
    movdqu %xmm3, 48(%rsp)
    movdqu %xmm4, 64(%rsp)
    movdqu %xmm5, 80(%rsp)
    movdqu %xmm6, 96(%rsp)
    movdqu %xmm7, 112(%rsp)
    movq %r11, %rdi
    call quivo_web_resolve
    movq %rax, %r11
    movdqu 0(%rsp), %xmm0
    movdqu 16(%rsp), %xmm1
    movdqu 32(%rsp), %xmm2
    movdqu 48(%rsp), %xmm3
    movdqu 64(%rsp), %xmm4
    movdqu 80(%rsp), %xmm5
    movdqu 96(%rsp), %xmm6
    movdqu 112(%rsp), %xmm7
    addq $128, %rsp
    popq %rax
    popq %r9
    popq %r8
    popq %rcx
    popq %rdx
    popq %rsi
    popq %rdi
    jmp *%r11
    .size quivo_web_resolve_entry, .-quivo_web_resolve_entry
    .popsection
)");

#define QUIVO_TRAMPOLINE(name)             \
  asm(".pushsection .text\n"               \
      ".p2align 4\n"                       \
      ".globl " #name                      \
      "\n"                                 \
      ".type " #name ", @function\n" #name \
      ":\n"                                \
      "movq quivo_web_slot_" #name         \
      "(%rip), %r11\n"                     \
      "testq %r11, %r11\n"                 \
      "jz 1f\n"                            \
      "jmp *%r11\n"                        \
      "1:\n"                               \
      "leaq quivo_web_slot_" #name         \
      "(%rip), %r11\n"                     \
      "jmp quivo_web_resolve_entry\n"      \
      ".size " #name ", .-" #name          \
      "\n"                                 \
      ".popsection\n");
QUIVO_WEB_ENGINE_FUNCTIONS(QUIVO_TRAMPOLINE)
#undef QUIVO_TRAMPOLINE
