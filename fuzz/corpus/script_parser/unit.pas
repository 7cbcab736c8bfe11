unit U;
interface
function F(var x: Integer; y: string = 'a'): Boolean;
implementation
function F(var x: Integer; y: string): Boolean;
begin
  with TStringList.Create do try Add(y); x := Count; finally Free; end;
  Result := x in [1..5];
end;
end.
