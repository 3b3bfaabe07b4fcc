// A client that speaks only stdio, reaching the running server through mcp-remote with
// the very command the README gives: initialize, tools/list, one call.
// Usage: node stdio_bridge.mjs PORT TOKEN
import assert from "node:assert/strict";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { stdioExample } from "./readme_examples.mjs";

const [port, token] = process.argv.slice(2);
if (!port || !token) {
  console.error("usage: node stdio_bridge.mjs PORT TOKEN");
  process.exit(2);
}

// The README's command as it stands; npx finds the mcp-remote installed beside this
// script, so nothing is downloaded.
const { command, args } = stdioExample(port, token);
assert.equal(command, "npx");
const transport = new StdioClientTransport({
  command,
  args,
  cwd: new URL(".", import.meta.url).pathname,
  // mcp-remote keeps files of its own under HOME, which the caller points at a folder of its own.
  env: { ...process.env, npm_config_offline: "true" },
  stderr: "inherit",
});
const client = new Client({ name: "tovarine-stdio-bridge-test", version: "1.0.0" });
await client.connect(transport);

const info = client.getServerVersion();
assert.equal(info.name, "tovarine");

const { tools } = await client.listTools();
assert.equal(tools.length, 12);
assert.ok(tools.some((t) => t.name === "add_clip"));

const added = await client.callTool({ name: "add_clip", arguments: { text: "through the stdio bridge" } });
assert.equal(added.isError, false, JSON.stringify(added));
assert.match(added.content[0].text, /^added clip \d+$/);

await client.close();
console.log("stdio bridge: ok");
