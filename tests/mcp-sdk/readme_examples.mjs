// The two client examples of the README's "MCP server" section, read from the README
// itself with the port and the token filled in, so that the tests run what a user copies.
import { readFileSync } from "node:fs";

const readme = readFileSync(new URL("../../README.md", import.meta.url), "utf8");
const section = readme.slice(readme.indexOf("## MCP server"));

function fill(text, port, token) {
  return text.replaceAll("47600", String(port)).replaceAll("<token>", token);
}

// The configuration of a client that speaks HTTP: its "url" and "headers".
export function httpExample(port, token) {
  const block = /```json\n([\s\S]*?)```/.exec(section);
  if (!block) throw new Error("no JSON example in the README's MCP section");
  return JSON.parse(fill(block[1], port, token)).mcpServers.tovarine;
}

// The command line for clients that speak only stdio, split as a shell would.
export function stdioExample(port, token) {
  const line = section.split("\n").find((l) => l.startsWith("npx mcp-remote "));
  if (!line) throw new Error("no mcp-remote example in the README's MCP section");
  const words = [...fill(line, port, token).matchAll(/"([^"]*)"|(\S+)/g)].map((m) => m[1] ?? m[2]);
  return { command: words[0], args: words.slice(1) };
}
