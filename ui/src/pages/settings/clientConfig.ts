// The MCP client configuration that the settings page copies, and its masked preview.

export const TOKEN_MASK = '•'.repeat(24);

function configText(port: number, tokenJson: string): string {
  return [
    '{',
    '  "mcpServers": {',
    '    "tovarine": {',
    '      "type": "http",',
    `      "url": ${JSON.stringify(`http://127.0.0.1:${port}/mcp`)},`,
    '      "headers": {',
    `        "Authorization": ${tokenJson}`,
    '      }',
    '    }',
    '  }',
    '}',
  ].join('\n');
}

export function buildClientConfig(port: number, token: string): string {
  return configText(port, JSON.stringify(`Bearer ${token}`));
}

// Built from the same parts with the bullets in place of the token, never by searching
// the full text for the token.
export function buildMaskedConfig(port: number): string {
  return configText(port, JSON.stringify(`Bearer ${TOKEN_MASK}`));
}
