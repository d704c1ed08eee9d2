#include "messages/conversation_export.hpp"

namespace zarvo::messages {

void register_conversation_export_command(shell::CommandTable& table) {
  backend_runner::add_json_export_command(table, "export_conversation_messages", "messagesJson", kConversationExport);
}

}  // namespace zarvo::messages
